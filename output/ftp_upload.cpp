/*
 * Sends a tree of found files or a list of disk regions to an FTP server. Run connects, enters
 * RemoteDir and calls one walk (UploadTree or UploadImages), then always disconnects and writes a
 * closing log line. For each item the walk checks the name against listing_ in ResolveCollision,
 * then Transfer hands the client a chunk callback (GetFileChunk or GetImageChunk) that reads the
 * data piece by piece. The stop flag, the remembered answer, the listing, the current and start
 * folders and the counters are shared by all these steps. PrepareInfo resets them; Run itself does
 * not clear the log or the counters.
 */
#include "output/ftp_upload.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "output/ftp_listing.h"
#include "output/recovery_master_link.h"

namespace {

// Entries of the FTP client's language section that the upload writes.
enum : int {
  kConnectFailed = 15,
  kStopped = 16,
  kFolderFailed = 19,
  kMakingFolder = 23,
  kReplaced = 46,
  kRenamed = 47,
  kSkipped = 49,
  kSending = 52,
  kSent = 53,
  kSendFailed = 54,
  kSucceeded = 55,
  kFailed = 56,
  kRemoteFolderFailed = 59,
  kUnreadableAsZeros = 60,
};

// Only spaces are cut, not tabs. For example, "  a b " gives "a b", and an all-space name gives
// "", which IsUsableFtpName then sees.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// ASCII case-blind compare: only A-Z are folded and bytes from 0x80 up must match exactly. A
// remote "README.TXT" therefore clashes with a local "readme.txt".
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Removes one slash only, so "/" becomes "" and "a//" becomes "a/".
std::string WithoutTrailingSlash(std::string path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// The name part without its extension, and the extension with its dot ("report.txt" -> "report", ".txt").
void SplitExtension(const std::string& name, std::string& base, std::string& ext) {
  // A leading dot is not an extension: ".profile" stays whole with ext "". "a.b.c" splits into
  // "a.b" and ".c".
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    base = name;
    ext.clear();
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot);
  }
}

}  // namespace

TFtpUpload::TFtpUpload() : ftp_(std::make_unique<TFtpClient>()) {
  ftp_->OnClose = [this] { currentDir_.clear(); };
  // Progress counts the sizes of finished items plus the bytes of the running transfer. For
  // example, with 300 sent, 200 of the current item done and 1000 in all, it shows 50%. It acts
  // only while Transfer has setProgress_ on, so the block reads of CanResume move nothing.
  ftp_->OnProgress = [this](int64_t done, int64_t) {
    if (setProgress_ && sizeToUpload_ > 0)
      SetProgress(static_cast<double>(done + uploadedSize_) / static_cast<double>(sizeToUpload_));
  };
}

TFtpUpload::~TFtpUpload() {
  // The hooks are detached before Close so the client's closing cannot call back into an object
  // that is being destroyed.
  ftp_->OnClose = nullptr;
  ftp_->OnProgress = nullptr;
  ftp_->Close();
}

void TFtpUpload::SetServerName(const std::string& text) { SplitFtpHostAndPort(text, 21, ftp_->Server, ftp_->Port); }
void TFtpUpload::SetUserName(const std::string& text) { ftp_->UserName = text; }
void TFtpUpload::SetPassword(const std::string& text) { ftp_->Password = text; }
void TFtpUpload::SetPassiveMode(bool passive) { ftp_->PassiveMode = passive; }
void TFtpUpload::SetUseProxy(bool use) {
  ftp_->ProxyType = use ? TFtpProxyType::ptTransparent : TFtpProxyType::ptNone;
}
void TFtpUpload::SetProxyServerName(const std::string& text) {
  SplitFtpHostAndPort(text, 0, ftp_->ProxyServer, ftp_->ProxyPort);
}
void TFtpUpload::SetProxyUserName(const std::string& text) { ftp_->ProxyUserName = text; }
void TFtpUpload::SetProxyPassword(const std::string& text) { ftp_->ProxyPassword = text; }

bool TFtpUpload::IsWorking() const { return ftp_->Active(); }
void TFtpUpload::TimeReset() { speedSize_ = 0; }

void TFtpUpload::PrepareInfo() {
  ftp_->Close();
  aborted_ = lastLogError_ = setProgress_ = false;
  speedSize_ = 0;
  log_.clear();
  sent_ = failed_ = 0;
  uploadedSize_ = 0;
  // -1 is below any clamped percent, so the SetProgress(0) that follows always differs and reports
  // 0 to OnProgress.
  progress_ = -1;
  SetProgress(0);
  ShowProgress(true);
}

void TFtpUpload::AbortActions() {
  aborted_ = true;
  // The stop takes effect when the chunk callbacks next return an empty piece. The error entry
  // sets lastLogError_, so Run adds no general failure line unless a later entry clears it.
  AddLogEntry(kStopped, TFtpLogKind::Error);
  PumpEvents();
}

// ---- Log, progress and speed ---------------------------------------------------------------------------

void TFtpUpload::AddLog(const std::string& text, TFtpLogKind kind) {
  TFtpLogLine line{text, kind, std::time(nullptr)};
  log_.push_back(line);
  // Only the latest line counts: Run writes kFailed only when the last entry was not an error.
  lastLogError_ = kind == TFtpLogKind::Error;
  if (OnLog) OnLog(line);
  PumpEvents();
}

void TFtpUpload::AddLogEntry(int entry, TFtpLogKind kind, const std::string& argument) {
  std::string text = LanguageText("MasterFTPClient", entry);
  // The argument is used only when the text holds "%s"; otherwise it is dropped.
  if (text.find("%s") != std::string::npos) text = FormatLanguageText(text, {argument});
  AddLog(text, kind);
}

void TFtpUpload::SetProgress(double x) {
  const double v = std::clamp(x, 0.0, 1.0);
  // The value is truncated, not rounded: 0.999 gives 99, and 100 is reached only at the full
  // total.
  const int pos = static_cast<int>(v * 100);
  if (pos != progress_) {
    progress_ = pos;
    if (OnProgress) OnProgress(pos);
  }
  PumpEvents();
}

void TFtpUpload::ShowProgress(bool visible) {
  SetProgress(0);
  speed_.clear();
  if (OnShowProgress) OnShowProgress(visible);
  if (OnSpeed) OnSpeed(speed_);
  PumpEvents();
}

void TFtpUpload::UpdateSpeed(int64_t size) {
  if (aborted_ || !setProgress_) return;
  const auto now = std::chrono::steady_clock::now();
  // After a reset the first piece only starts the clock. Later pieces add up until more than a
  // second has passed; the piece that closes the window starts the next one. For example,
  // 2,048,000 bytes over 2 s shows 1000 KB/s.
  if (speedSize_ <= 0) {
    speedTime_ = now;
    speedSize_ = size;
    return;
  }
  const double t = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now - speedTime_).count()) / 1000.0;
  if (t > 1) {
    speed_ = FormatNumber(std::llround(static_cast<double>(speedSize_) / 1024.0 / t)) + " KB/s";
    if (OnSpeed) OnSpeed(speed_);
    speedTime_ = now;
    speedSize_ = size;
  } else {
    speedSize_ += size;
  }
}

// ---- The run ----------------------------------------------------------------------------------------------

bool TFtpUpload::Run(const std::function<bool()>& walk) {
  bool result = false;
  currentDir_.clear();
  startDir_.clear();
  try {
    // The walk runs only after the connection and the target folder both succeeded and no stop
    // came in. An exception from any step counts as failure.
    if (Connect() && !aborted_ && ChangeRemoteDir(RemoteDir, false) && !aborted_) result = walk();
  } catch (...) {
    result = false;
  }
  setProgress_ = false;
  ShowProgress(false);
  Disconnect();
  if (result) AddLogEntry(kSucceeded, TFtpLogKind::Information);
  else if (!lastLogError_) AddLogEntry(kFailed, TFtpLogKind::Error);
  return result;
}

bool TFtpUpload::Connect() {
  // Both checks must pass: a true Open without an active connection still fails.
  if (ftp_->Open() && ftp_->Active()) return true;
  if (!aborted_) AddLogEntry(kConnectFailed, TFtpLogKind::Error);
  return false;
}

void TFtpUpload::Disconnect() {
  if (ftp_->Active()) ftp_->Close();
}

bool TFtpUpload::ChangeRemoteDir(const std::string& path, bool walkFolder) {
  // The folder is read before the Active check, and an empty answer marks a server that reports no
  // current folder.
  const std::string cur = ftp_->CurrentDir();
  if (!ftp_->Active()) return false;
  const bool noCur = cur.empty();
  // startDir_ is taken from the first call that is not part of the walk, that is from the Run call
  // on RemoteDir. So it records where the login left us.
  if (startDir_.empty() && !walkFolder) startDir_ = cur;
  std::string target = path;
  if (path.empty() || path == "/") {
    // The target "/" means the folder the server starts in. Going back there from a folder of the tree
    // must really change folder, or the later top-level items would land in the folder left last.
    if (!walkFolder || startDir_.empty()) return true;
    target = startDir_;
  }
  bool ok = IsSafeFtpArgument(target);
  // Every other target is entered from "/" first, so a relative RemoteDir is resolved from the
  // root and not from the folder left last. The step is skipped when the server reports no current
  // folder.
  if (ok && !noCur && target != "/") ok = ftp_->ChangeCurrentDir("/");
  if (ok) ok = ftp_->ChangeCurrentDir(target);
  if (ok) {
    currentDir_ = ftp_->CurrentDir();
    return true;
  }
  if (!aborted_) {
    // Without a current folder the generic folder error is shown; otherwise the message names the
    // path.
    if (noCur) AddLogEntry(kFolderFailed, TFtpLogKind::Error);
    else AddLogEntry(kRemoteFolderFailed, TFtpLogKind::Error, path);
  }
  return false;
}

std::string TFtpUpload::GetRemotePath(const TUploadTree& tree, int node) const {
  std::string text;
  // The names of the node and its ancestors are prefixed one by one. The depth bound of
  // tree.size() ends the climb if Parent links form a loop. For example, node "b" under "a" with
  // RemoteDir "/up" gives "/up/a/b", and node -1 gives "/up".
  for (int n = node, depth = 0; n >= 0 && n < static_cast<int>(tree.size()) && depth <= static_cast<int>(tree.size());
       n = tree[static_cast<size_t>(n)].Parent, ++depth)
    text = Trim(tree[static_cast<size_t>(n)].Data.Name) + "/" + text;
  while (!text.empty() && text.front() == '/') text.erase(0, 1);
  // With the target "/" (or none) the tree lies in the folder the server starts in: on a server that starts
  // a login in its home folder, the root of the file system is somewhere else.
  const std::string base = (RemoteDir.empty() || RemoteDir == "/") && !startDir_.empty() ? startDir_ : RemoteDir;
  // If RemoteDir is "/" and the login started in "/home/u", the same node gives "/home/u/a/b".
  std::string path = !base.empty() && base.back() == '/' ? base + text : base + "/" + text;
  return WithoutTrailingSlash(path);
}

bool TFtpUpload::IsCurrentRemoteDir(const TUploadTree& tree, int node) const {
  const std::string want = GetRemotePath(tree, node);
  // An empty currentDir_ (after OnClose, or before any folder change) counts only as the start
  // folder.
  const std::string cur = WithoutTrailingSlash(currentDir_);
  // In the start folder (target "/" or none) both sides are the root however the server writes it.
  if (want.empty() || want == WithoutTrailingSlash(startDir_))
    return cur.empty() || cur == WithoutTrailingSlash(startDir_);
  return cur == want;
}

void TFtpUpload::ListRemoteDir() {
  // A plain NLST: a mask such as "*.*" is refused by some servers and drops names without a dot on others,
  // and every clash missed there would overwrite a remote file.
  listing_.clear();
  // The listing is replaced on each folder change; only AddToListing extends it in between.
  ftp_->GetList(listing_);
}

bool TFtpUpload::InListing(const std::string& name) const {
  return std::any_of(listing_.begin(), listing_.end(), [&](const std::string& n) { return SameName(n, name); });
}

void TFtpUpload::AddToListing(const std::string& name) {
  // Names made or sent in this folder are added, so a later item of the same run meets them as a
  // clash without a new listing.
  if (!InListing(name)) listing_.push_back(name);
}

bool TFtpUpload::Resuming() const {
  return answer_ == TRenameResult::rrResume || answer_ == TRenameResult::rrResumeAll;
}

// ---- File runs --------------------------------------------------------------------------------------------

bool TFtpUpload::UploadFiles(const TUploadTree& tree, int64_t sizeToUpload) {
  return Run([&] { return UploadTree(tree, sizeToUpload); });
}

bool TFtpUpload::UploadTree(const TUploadTree& tree, int64_t size) {
  // Each run starts with the answer rrSkip, so an "all" answer never carries over from an earlier
  // run, and with a listing of the target folder.
  sizeToUpload_ = size;
  uploadedSize_ = 0;
  answer_ = TRenameResult::rrSkip;
  ListRemoteDir();
  for (size_t i = 0; i < tree.size(); ++i) {
    const TUploadNode& node = tree[i];
    if (node.Checked) {
      // A parent must come before its child: anything else is a broken tree, not a path to follow.
      if (node.Parent >= static_cast<int>(i)) return false;
      // The folder changes and is listed again only when the parent differs from the folder we are
      // in.
      if (!IsCurrentRemoteDir(tree, node.Parent)) {
        if (!ChangeRemoteDir(GetRemotePath(tree, node.Parent), true)) return false;
        ListRemoteDir();
      }
      if (aborted_) return false;
      const TUploadNodeData& d = node.Data;
      const std::string name = Trim(d.Name);
      // An unusable name ends the whole run with false, not just this item.
      if (!IsUsableFtpName(name)) {
        AddLogEntry(kSending, TFtpLogKind::Information, d.Name);
        AddLogEntry(kSendFailed, TFtpLogKind::Error);
        ++failed_;
        return false;
      }
      if (d.IsFolder) {
        AddLogEntry(kMakingFolder, TFtpLogKind::Information, name);
        // MakeDir's result is not used: if the folder does not exist afterwards, the later
        // ChangeRemoteDir into it fails and ends the run. An existing folder is merged into
        // without a question.
        ftp_->MakeDir(name);
        AddToListing(name);
      } else {
        AddLogEntry(kSending, TFtpLogKind::Information, d.Name);
        // Set before ResolveCollision, because CanResume already reads blocks through the chunk
        // callback.
        uploadFileIndex_ = d.FileNumber;
        // A negative size from the link is sent as an empty file.
        const int64_t fileSize = std::max<int64_t>(0, RecoveryMasterLink.GetFileSize(d.FileNumber));
        const TChunk chunk = [this](int64_t p, int64_t s, std::vector<uint8_t>& r) { GetFileChunk(p, s, r); };
        std::string remoteName;
        bool resume = false;
        // False here means skipped (or cancelled). A skipped item is not counted as failed, and
        // the loop goes on unless a stop came in.
        if (ResolveCollision(d.Name, fileSize, chunk, remoteName, -1, resume)) {
          if (!Transfer(chunk, remoteName, fileSize, resume)) {
            ++failed_;
            if (!aborted_) AddLogEntry(kSendFailed, TFtpLogKind::Error);
            return false;
          }
          AddLogEntry(kSent, TFtpLogKind::Information);
        }
      }
    }
    if (aborted_) return false;
  }
  return true;
}

bool TFtpUpload::Transfer(const TChunk& chunk, const std::string& remoteName, int64_t size, bool resume) {
  setProgress_ = true;
  // The name is listed before sending, so a failed or partial copy is still treated as present by
  // later items.
  AddToListing(remoteName);
  bool ok = false;
  try {
    ok = resume ? ftp_->AppendFile(size, chunk, remoteName) : ftp_->PutFile(chunk, remoteName, 0, size);
  } catch (...) {
    ok = false;
  }
  setProgress_ = false;
  if (!ok) return false;
  // Only complete transfers add their full size and count as sent.
  uploadedSize_ += size;
  ++sent_;
  return true;
}

void TFtpUpload::GetFileChunk(int64_t position, int64_t size, std::vector<uint8_t>& result) {
  UpdateSpeed(size);
  PumpEvents();
  result.clear();
  // An empty piece is how both the stop and a missing read reach the client.
  if (aborted_ || size <= 0) return;
  result = RecoveryMasterLink.GetFileData(uploadFileIndex_, position, size);
  // A file whose data ends early fails its item: a short remote copy must never pass for the file.
  if (static_cast<int64_t>(result.size()) < size) result.clear();
}

// ---- Image runs -------------------------------------------------------------------------------------------

std::string TFtpUpload::GetImageFileName(int driveNumber) {
  // A bad drive number leaves the name as ".dsk".
  std::string name = Drives.IsWrongNumber(driveNumber) ? std::string() : Drives.List[static_cast<size_t>(driveNumber)].Caption;
  name += ".dsk";
  // The loop treats RightName's result as the 1-based position of a character names may not hold,
  // 0 when none, and removes one such character per pass.
  for (int pos = TFiles::RightName(name); pos > 0 && static_cast<size_t>(pos) <= name.size();
       pos = TFiles::RightName(name))
    name.erase(static_cast<size_t>(pos - 1), 1);
  // Control characters are not among the characters file names reject, but they may not reach the server.
  name.erase(std::remove_if(name.begin(), name.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
             name.end());
  return name;
}

bool TFtpUpload::UploadDiskImages(const TSaveDiskImages& images) {
  return Run([&] { return UploadImages(images); });
}

bool TFtpUpload::UploadImages(const TSaveDiskImages& images) {
  if (images.empty()) return true;
  // The total stops at the first region that fails the overflow checks, so later regions are then
  // left out of the progress total.
  sizeToUpload_ = 0;
  for (const TSaveDiskImage& i : images) {
    const int64_t b = Drives.GetBytesPerSector(i.DriveNumber);
    if (b <= 0 || i.SectorsCount < 0 || i.SectorsCount > std::numeric_limits<int64_t>::max() / b / 2 ||
        sizeToUpload_ > std::numeric_limits<int64_t>::max() / 2)
      break;
    sizeToUpload_ += b * i.SectorsCount;
  }
  uploadedSize_ = 0;
  answer_ = TRenameResult::rrSkip;
  ListRemoteDir();
  for (const TSaveDiskImage& i : images) {
    const std::string name = GetImageFileName(i.DriveNumber);
    AddLogEntry(kSending, TFtpLogKind::Information, name);
    const int64_t b = Drives.GetBytesPerSector(i.DriveNumber);
    // Limiting both offsets to max/b/2 keeps b*FirstSector, b*SectorsCount and their sum within
    // int64_t in GetImageChunk.
    const bool valid = !Drives.IsWrongNumber(i.DriveNumber) && b > 0 && b <= 65536 && i.FirstSector >= 0 &&
                       i.SectorsCount >= 0 && i.FirstSector <= std::numeric_limits<int64_t>::max() / b / 2 &&
                       i.SectorsCount <= std::numeric_limits<int64_t>::max() / b / 2 && IsUsableFtpName(name);
    if (!valid) {
      ++failed_;
      AddLogEntry(kSendFailed, TFtpLogKind::Error);
      return false;
    }
    // These are set before ResolveCollision, because resume checks read through GetImageChunk too.
    uploadDriveNumber_ = i.DriveNumber;
    uploadDriveOffset_ = b * i.FirstSector;
    const int64_t size = b * i.SectorsCount;
    const TChunk chunk = [this](int64_t p, int64_t s, std::vector<uint8_t>& r) { GetImageChunk(p, s, r); };
    std::string remoteName;
    bool resume = false;
    if (ResolveCollision(name, size, chunk, remoteName, i.DriveNumber, resume)) {
      // Reset after the clash check, so sectors read while checking a resume are not counted in
      // this image's warning.
      unreadableSectors_ = 0;
      if (!Transfer(chunk, remoteName, size, resume)) {
        ++failed_;
        if (!aborted_) AddLogEntry(kSendFailed, TFtpLogKind::Error);
        return false;
      }
      if (unreadableSectors_ > 0)
        AddLogEntry(kUnreadableAsZeros, TFtpLogKind::Warning, std::to_string(unreadableSectors_));
      AddLogEntry(kSent, TFtpLogKind::Information);
    }
    if (aborted_) return false;
  }
  return true;
}

void TFtpUpload::GetImageChunk(int64_t position, int64_t size, std::vector<uint8_t>& result) {
  UpdateSpeed(size);
  PumpEvents();
  result.clear();
  // A piece over 16 MiB, or one at a negative position, comes back empty.
  if (aborted_ || size <= 0 || position < 0 || size > (int64_t{1} << 24)) return;
  if (Drives.IsWrongNumber(uploadDriveNumber_)) return;
  TDriveInfo& drive = Drives.List[static_cast<size_t>(uploadDriveNumber_)];
  const int64_t b = Drives.GetBytesPerSector(uploadDriveNumber_);
  if (b <= 0 || position > std::numeric_limits<int64_t>::max() / 2 - uploadDriveOffset_) return;
  const int64_t p = uploadDriveOffset_ + position;
  // The piece is widened to whole sectors. For example, with b=512, offset 1024, position 100 and
  // size 1000: p=1124, head=100, first=2 and count=3. So 1536 bytes are read, 100 are cut from the
  // front and the rest is cut to 1000.
  const int64_t head = p % b;
  const int64_t first = p / b;
  const int64_t count = (p + size) / b - first + ((p + size) % b > 0 ? 1 : 0);
  result.assign(static_cast<size_t>(count * b), 0);
  // The sector numbers are relative to the drive, so drive.FirstSector is added. The result is
  // compared as a byte count.
  const uint32_t read = ReadSectors(&drive, first + drive.FirstSector, count, result);
  if (static_cast<int64_t>(read) < count * b) {
    // Sectors that cannot be read are sent as zeros at their own offsets (and counted), so everything after
    // a bad spot still lands where it belongs in the image.
    std::vector<uint8_t> one(static_cast<size_t>(b));
    // Re-reading starts at the first sector not fully read and goes one sector at a time.
    for (int64_t s = read / b; s < count; ++s) {
      if (ReadSectors(&drive, first + s + drive.FirstSector, 1, one) == static_cast<uint32_t>(b))
        std::copy(one.begin(), one.end(), result.begin() + s * b);
      else {
        std::fill(result.begin() + s * b, result.begin() + (s + 1) * b, 0);
        ++unreadableSectors_;
      }
    }
  }
  if (head > 0) result.erase(result.begin(), result.begin() + head);
  if (static_cast<int64_t>(result.size()) > size) result.resize(static_cast<size_t>(size));
}

// ---- Clashes ----------------------------------------------------------------------------------------------

bool TFtpUpload::ResolveCollision(const std::string& name, int64_t size, const TChunk& chunk, std::string& remoteName,
                                  int driveNumber, bool& resume) {
  const std::string own = Trim(name);
  remoteName = own;
  resume = false;
  bool result = true;
  // A free name is sent as it is, with no log line.
  if (!InListing(remoteName)) return true;
  if (answer_ == TRenameResult::rrSkipAll) {
    result = false;
  } else if (answer_ == TRenameResult::rrResumeAll) {
    // Under "resume all" a copy that fails the check is skipped quietly; the Resuming branch below
    // logs nothing.
    result = CanResume(own, size, chunk, driveNumber);
  } else if (answer_ != TRenameResult::rrReplaceAll) {
    // Counts the questions asked for this item.
    int questions = 0;
    while (InListing(remoteName)) {
      std::string base, ext;
      SplitExtension(remoteName, base, ext);
      // Proposes the first free "base (n)ext" from n=2 up. For example, with "report.txt" and
      // "report (2).txt" taken, it proposes "report (3).txt".
      for (int n = 2; n < std::numeric_limits<int>::max(); ++n) {
        remoteName = Trim(base + " (" + std::to_string(n) + ")" + ext);
        if (!InListing(remoteName)) break;
      }
      // "Rename all" takes the proposal without asking.
      if (answer_ == TRenameResult::rrRenameAll) break;
      if (aborted_) return false;
      // Restarts the speed window so time spent on the question is not counted as sending.
      TimeReset();
      const std::string existing = base + ext;
      // Checked before asking, so the question can offer resume only when the remote copy matches.
      const bool canResume = CanResume(existing, size, chunk, driveNumber);
      std::string typed;
      TRenameResult answer = answer_;
      AskFileExists(existing, ftp_->Server + currentDir_, remoteName, true, canResume, answer, typed);
      answer_ = answer;
      // Nothing installed to ask (or a question that keeps coming back): the item is skipped.
      if (++questions > 1000) answer_ = TRenameResult::rrSkip;
      if (answer_ == TRenameResult::rrCancel) {
        AbortActions();
        break;
      }
      // Replace and resume act on the item's own name, not on the proposal.
      if (answer_ == TRenameResult::rrReplace || answer_ == TRenameResult::rrReplaceAll ||
          answer_ == TRenameResult::rrResume || answer_ == TRenameResult::rrResumeAll) {
        remoteName = own;
        // A resume offered for a typed name that clashed acts on the item's own name: check it there.
        if (Resuming() && !SameName(existing, own)) result = CanResume(own, size, chunk, driveNumber);
        else if (Resuming()) result = canResume;
        break;
      }
      // A usable typed name is checked against the listing again. If it clashes, the next question
      // is about that typed name.
      if (answer_ == TRenameResult::rrRename) {
        remoteName = Trim(typed);
        if (!IsUsableFtpName(remoteName)) {
          result = false;
          break;
        }
        continue;
      }
      // The proposal already in remoteName is free, so the loop ends with it.
      if (answer_ == TRenameResult::rrRenameAll) continue;
      result = false;
      break;
    }
  }
  if (aborted_) return false;
  // A resume writes no replace or rename line, and `resume` comes back true only when the check
  // passed.
  if (Resuming()) {
    resume = result;
    return result;
  }
  if (result)
    AddLogEntry(remoteName == own ? kReplaced : kRenamed, TFtpLogKind::Information);
  else
    AddLogEntry(kSkipped, TFtpLogKind::Warning);
  return result;
}

bool TFtpUpload::CanResume(const std::string& fileName, int64_t size, const TChunk& chunk, int driveNumber) {
  try {
    int64_t r = 0;
    if (!ftp_->GetFileSize(fileName, r)) return false;
    const int64_t block = Drives.IsWrongNumber(driveNumber) ? 512 : Drives.GetBytesPerSector(driveNumber);
    // A resume needs at least one whole remote block and a remote copy shorter than the item.
    // Items that are not on a drive use 512-byte blocks.
    if (block <= 0 || r < block || r >= size) return false;
    if (!IsSameRemoteBlock(0, fileName, block, chunk)) return false;
    // The first block is compared, and the last whole block too when there are two or more. For
    // example, with block 512 and remote size 1300, blocks 0 and 1 are compared, and the tail from
    // 1024 to 1299 is not.
    if (r / block >= 2 && !IsSameRemoteBlock(r / block - 1, fileName, block, chunk)) return false;
    return true;
  } catch (...) {
    return false;
  }
}

bool TFtpUpload::IsSameRemoteBlock(int64_t k, const std::string& fileName, int64_t block, const TChunk& chunk) {
  std::vector<uint8_t> remote;
  const bool got = ftp_->GetFile(
      fileName,
      [&](const uint8_t* data, size_t n) {
        // The bytes collected are capped at one block, whatever the server sends past the
        // requested length.
        remote.insert(remote.end(), data, data + std::min<size_t>(n, static_cast<size_t>(block) - std::min(remote.size(), static_cast<size_t>(block))));
        return true;
      },
      k * block, block);
  if (!got) return false;
  std::vector<uint8_t> local;
  chunk(k * block, block, local);
  // A short read on either side counts as a mismatch.
  if (static_cast<int64_t>(remote.size()) < block || static_cast<int64_t>(local.size()) < block) return false;
  return std::equal(remote.begin(), remote.begin() + block, local.begin());
}
