// fsdump IMAGE... [--deep] [--cat N|PATH [--stream NAME]] [--frags N|PATH] [--save DIR] [--sector-size BYTES]
//        [--zip OUT [--method store|fast|normal|best] [--password-env VAR] [--volume BYTES]] [--save-dai FILE]
// fsdump IMAGE|missing... --raid TYPE:ORDER:BLOCKSIZE[:OFFSET[:SIZE]] [--read-raid] [--drives]
// fsdump IMAGE... --read-drive N
// fsdump IMAGE... --raid-info
// fsdump IMAGE... --vm vmware|virtualbox|hyperv|parallels|qemu [...]
// fsdump IMAGE... --search KINDS
// fsdump --ftp-list ftp://USER@HOST[:PORT]/PATH   (password in KESTROVA_FTP_PASSWORD; "d|f SIZE NAME" lines)
// fsdump --ftp-get ftp://USER@HOST[:PORT]/PATH DIR   (the remote tree into DIR; clashes renamed)
// fsdump IMAGE... --ftp-upload URL [--ftp-from PATH] [--resume-all] | --ftp-image URL [--resume-all]
// fsdump IMAGE --image OUT [--first S] [--count N] [--resume]   (a region of the image drive as a raw .dsk)
//
// Mounts every IMAGE through the drive list's image mount, as the window does (a disk with the volumes of its
// partition table and its unallocated areas, or one volume), all before anything is read; analyses every
// volume of each image fully (deep analysis only with --deep, of the first image) and prints one line per found
// file or folder, tab-separated:
//   file number, drive number, path inside its volume ("/" separators, starting at "/"), d or f,
//   deleted or live, size in bytes, modification time in seconds since 1970 UTC (0 = none).
// --cat writes a file's data to standard output through the read path of a recovery; --frags prints its
// fragments (first sector in the drive, sector count). With --stream, --cat writes the file's named data
// stream NAME (an NTFS alternate data stream) instead of its main data. --save writes every found file (live,
// deleted and carved) into DIR the way a recovery to a folder does: one folder per drive with the folder tree
// below it, names repaired, a name met twice given the next free "name (n)", nothing written outside DIR;
// after the listing it prints "saved N files, M failed, B bytes". --zip writes the same tree into the ZIP
// archive OUT the way a recovery into an archive does (optionally stored or deflated at the method's level,
// encrypted with the password held by environment variable VAR, split into volumes OUT.001, OUT.002, ... of
// at most BYTES) and prints "zipped N files, M failed, B bytes"; an old OUT stays when the archive cannot be
// written. --sector-size gives the images sectors of BYTES bytes. --read-drive writes drive N's sectors to
// standard output, --read-raid the sectors of the array whose members are the images in order ("missing" for
// an absent one), both without analysis and failing when a read comes back short or data of a member is
// missing. With --raid and without --read-raid the array whose members are the images is added to the drive
// list as the RAID wizard adds it (its volumes found on it) and analysed instead of its members. --drives
// prints, before the listing, one line per drive of the list: "drive", its number, the drive listing it
// among its volumes or sub-drives (-1 none), its types, file system (- none), first sector, sector size,
// sector count, serial (- none) and caption. --vm mounts the first IMAGE as the mount-image wizard mounts a
// virtual-machine disk: its folder is listed for that kind of machine (else for the kind its file type
// implies) and the disk is read through the virtual-disk layer with its listed parents. --search runs the
// partition search over the whole first image for KINDS (comma-separated fat, exfat, ntfs, refs, apfs, hfs,
// ext, xfs, btrfs, reiserfs, zfs, ufs, vmfs, cctv, or all) instead of the analysis, prints one line per
// partition it reports ("found", drive number, file system, first sector in the image, sector count,
// caption), then analyses every found drive and lists it. --save-dai saves the analysis (every analysed drive
// and every listed entry) into the analysis file FILE after the listing; an old FILE stays when that fails.
// --load-dai loads the analysis file FILE onto the mounted drives instead of analysing them, then lists.
// --recover runs the partition-recovery scan of the first image's drive for KINDS (the same names, and deep)
// instead of the analysis and lists every drive and sub-drive it leaves.
// Exit code 0 when the images were read and the action succeeded, 1 otherwise.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/carving/carving.h"
#include "engine/core/datetime.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "engine/raid/raid.h"
#include "engine/raid/raid_autodetect.h"
#include "engine/virtual/vm.h"
#include "foundation/filenames.h"
#include "foundation/language.h"
#include "output/recovery_master_link.h"
#include "output/save_to_folder.h"
#include "output/analysis_file.h"
#include "output/zip_writer.h"
#include "tools/fsdump/kinds.h"
#include "tools/fsdump/ftp.h"
#include "tools/fsdump/image.h"
#include "tools/fsdump/raw_read.h"

namespace {

int Fail(const std::string& message) {
  std::cerr << "fsdump: " << message << "\n";
  return 1;
}

// Paths inside each volume, climbed through the folders' FirstCluster numbers. The path of a folder whose
// chain reaches the root is remembered, so a listing climbs each folder once rather than once per file.
class PathBuilder {
 public:
  PathBuilder() {
    for (size_t i = 0; i < Files.List.size(); ++i) {
      const TFile& f = Files.List[i];
      if (!f.FileInfo.blnFolder || f.ParentCluster == fcUnselected || f.ParentCluster == f.FileInfo.FirstCluster) continue;
      folders_.emplace(std::make_pair(f.FileInfo.aDriveNumber, f.FileInfo.FirstCluster), static_cast<int>(i));
    }
  }
  std::string Path(int number) const {
    std::string path;
    AppendPath(number, path);
    return path;
  }
  // Appends the path of file `number` to `out`.
  void AppendPath(int number, std::string& out) const {
    const TFile& f = Files.List[number];
    if (f.ParentCluster == fcUnselected) {
      out += '/';
      return;
    }
    // The folders above the file, nearest first, up to the root, a folder whose path is known, or the
    // point where the chain breaks or comes round again.
    chain_.clear();
    seen_.clear();
    const std::string* known = nullptr;
    bool broken = false;
    for (int64_t c = f.ParentCluster; c != fcRootDir;) {
      auto it = folders_.find({f.FileInfo.aDriveNumber, c});
      if (it == folders_.end() || std::find(seen_.begin(), seen_.end(), c) != seen_.end()) {
        broken = true;  // broken or cycling chain: "?" and the part that resolves
        break;
      }
      seen_.push_back(c);
      if (auto m = known_.find(it->second); m != known_.end()) {
        known = &m->second;
        break;
      }
      chain_.push_back(it->second);
      c = Files.List[it->second].ParentCluster;
    }
    const size_t at = out.size();
    if (broken) out += '?';
    if (known != nullptr) out += *known;
    for (size_t k = chain_.size(); k-- > 0;) {
      out += '/';
      out += Files.List[chain_[k]].FileInfo.strName;
      if (!broken && knownBytes_ < kKnownBytes) {
        knownBytes_ += out.size() - at;
        known_.emplace(chain_[k], out.substr(at));
      }
    }
    out += '/';
    out += f.FileInfo.strName;
  }

 private:
  static constexpr size_t kKnownBytes = size_t{64} << 20;
  std::map<std::pair<int, int64_t>, int> folders_;  // first folder entry per drive and identifier
  mutable std::unordered_map<int, std::string> known_;  // folder entry -> its path, when it reaches the root
  mutable size_t knownBytes_ = 0;
  mutable std::vector<int> chain_;
  mutable std::vector<int64_t> seen_;
};

int64_t UnixSeconds(TDateTime t) {
  // The time zone is set once, before anything is listed.
  static TLocalTimeCache offsets;
  auto u = DateTimeToUnix(t, &offsets);
  return u ? static_cast<int64_t>(std::llround(*u)) : 0;
}

// A file by its number or by its path (the first match on any drive).
int FindFile(const std::string& which, const PathBuilder& paths) {
  if (!which.empty() && which.find_first_not_of("0123456789") == std::string::npos) {
    long long n = std::atoll(which.c_str());
    return Files.IsWrongNumber(static_cast<int>(n)) || n > 0x7fffffff ? -1 : static_cast<int>(n);
  }
  for (size_t i = 0; i < Files.List.size(); ++i)
    if (Files.List[i].ParentCluster != fcUnselected && paths.Path(static_cast<int>(i)) == which) return static_cast<int>(i);
  return -1;
}

// The number of a file's named data stream among its attributes, as the readers count them; -1 when the
// file has no stream of that name.
int FindStream(const TFile& file, const std::string& name, int64_t& size) {
  const TFileInfo& f = file.FileInfo;
  if (f.aDeepAnalyse || Drives.IsWrongNumber(f.aDriveNumber)) return -1;
  const TReaderOps* ops = ReaderFor(static_cast<int>(Drives.List[static_cast<size_t>(f.aDriveNumber)].FileSystem));
  if (ops == nullptr || !ops->FillADS) return -1;
  TADSDynArray streams;
  ops->FillADS(file, streams);
  for (size_t i = 0; i < streams.size(); ++i)
    if (!streams[i].IsSystem && streams[i].Name == name) {
      size = streams[i].aSize;
      return static_cast<int>(i);
    }
  return -1;
}

// Root entries for the drive and its sub-drives, as the main window adds drive nodes.
void AddDriveNodes(int drive, TTreeNode group) {
  if (!Folders.GetRootNode(drive))
    Folders.AddParent(Drives.List[static_cast<size_t>(drive)].Caption, drive, fcRootDir, -1, group);
  for (int sub : Drives.List[static_cast<size_t>(drive)].SubDrives)
    if (!Drives.IsWrongNumber(sub) && !Folders.GetRootNode(sub))
      Folders.AddParent(Drives.List[static_cast<size_t>(sub)].Caption, sub, fcRootDir, -1, Folders.GetRootNode(drive));
}

// The selection of --save and --zip: every drive's root folder.
void SelectEveryDrive(TSelectedFiles& selection, TFileFilter& filter) {
  selection.clear();
  filter = TFileFilter{};
  for (size_t i = 0; i < Files.List.size(); ++i)
    if (Files.List[i].ParentCluster == fcUnselected && Files.List[i].FileInfo.blnFolder)
      selection.push_back({static_cast<int>(i), false});
}

// Every name that cannot be written as it is gets its characters replaced, without asking.
int RepairName(std::string& name, bool isFolder) {
  TRecoveryNameRules rules;
  rules.canReplaceSymbols = true;
  return ValidateRecoveryFileName(name, isFolder, rules, nullptr);
}

// Saves every drive's tree into `dir` through the recovery link: the selection is each drive's root folder,
// every name is repaired without asking and collisions take the next free name.
TSaveCounts SaveAll(const std::string& dir) {
  RecoveryMasterLink.OnGetSelectedFiles = SelectEveryDrive;
  TSaveToFolder save;
  save.OnValidateName = RepairName;
  save.PrepareInfo();
  save.RenameResult = TRenameResult::rrRenameAll;
  CanSaveFiles = true;
  TSaveToFolderOptions options;
  options.Path = dir;
  options.Folders = true;
  options.ADS = true;
  save.Recovery(options);
  RecoveryMasterLink.OnGetSelectedFiles = nullptr;
  return save.Counts;
}

// --zip: the same tree into one archive; the writer's result and counts.
struct ZipOptions {
  std::string Out, Method = "normal", PasswordEnv;
  int64_t Volume = 0;
};

bool ParseZipMethod(const std::string& name, TCompressionMethod& method) {
  const std::pair<const char*, TCompressionMethod> kMethods[] = {{"store", TCompressionMethod::cmStore},
      {"fast", TCompressionMethod::cmFast}, {"normal", TCompressionMethod::cmNormal}, {"best", TCompressionMethod::cmBest}};
  for (const auto& [text, value] : kMethods)
    if (name == text) {
      method = value;
      return true;
    }
  return false;
}

TZipWriter ZipAll(const ZipOptions& options, TCompressionMethod method) {
  RecoveryMasterLink.OnGetSelectedFiles = SelectEveryDrive;
  TZipWriter zip;
  zip.OnValidateName = RepairName;
  zip.FileName = options.Out;
  zip.CompressionMethod = method;
  zip.VolumeSize = options.Volume;
  const char* password = options.PasswordEnv.empty() ? nullptr : std::getenv(options.PasswordEnv.c_str());
  zip.Password = password != nullptr ? password : "";
  zip.Folders = true;
  zip.PrepareInfo();
  zip.RenameResult = TRenameResult::rrRenameAll;
  zip.Recovery(false);
  RecoveryMasterLink.OnGetSelectedFiles = nullptr;
  return zip;
}

// --drives: one line per drive of the list.
void PrintDrives() {
  static const char* const kTypes[kDriveTypeCount] = {"physical", "volume",  "removable", "wss",   "lvm",
                                                      "raid",     "xraid",   "raidz",     "found", "mounted",
                                                      "virtual",  "vm",      "hidden"};
  for (int n = 0; n < Drives.Count(); ++n) {
    const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    int parent = -1;
    for (int p = 0; p < Drives.Count() && parent < 0; ++p) {
      const TDriveInfo& x = Drives.List[static_cast<size_t>(p)];
      if (std::find(x.Volumes.begin(), x.Volumes.end(), n) != x.Volumes.end() ||
          std::find(x.SubDrives.begin(), x.SubDrives.end(), n) != x.SubDrives.end())
        parent = p;
    }
    std::string types;
    for (int t = 0; t < kDriveTypeCount; ++t)
      if (d.DriveTypes.Has(static_cast<TDriveType>(t))) types += (types.empty() ? "" : ",") + std::string(kTypes[t]);
    const std::string fs = TDrives::GetSystemNameBySystem(d.FileSystem, false);
    std::printf("drive\t%d\t%d\t%s\t%s\t%lld\t%d\t%lld\t%s\t%s\n", n, parent, types.empty() ? "-" : types.c_str(),
                fs.empty() ? "-" : fs.c_str(), static_cast<long long>(d.FirstSector), Drives.GetBytesPerSector(&d),
                static_cast<long long>(d.SectorsCount), d.Serial.empty() ? "-" : d.Serial.c_str(), d.Caption.c_str());
  }
}

// --raid-info: every array the metadata detection reported, from its engineer item, with its members.
void PrintRaidInfo() {
  for (const TRaidAutodetect::TEngineerItem& e : RaidAutodetect.FEngineerItems) {
    const TRaidInfo& r = e.RaidInfo;
    std::printf("raid\t%s\t%s\t%s\t%s\t%d\t%s\t%s\t%s\t%d\t%lld\t%s\n", e.ReceivedFunction.c_str(),
                e.ByteOrder == TByteOrder::boBigEndian ? "be" : "le", e.Version.c_str(), e.OndiskRaidType.c_str(),
                e.OndiskBlockOrder, RaidManufacturerCodeName(r.Manufacturer).c_str(),
                RaidTypeCodeName(r.RaidType).c_str(), RaidBlockOrderCodeName(r.BlockOrder).c_str(), r.BlockSize,
                static_cast<long long>(r.Size), r.Name.c_str());
    for (size_t i = 0; i < r.Disks.size(); ++i)
      std::printf("member\t%zu\t%d\t%lld\t%lld\n", i, r.Disks[i].DriveNumber,
                  static_cast<long long>(r.Disks[i].Offset), static_cast<long long>(r.Disks[i].Size));
  }
}

// The container drive whose member `drive` is, else -1.
int ContainerOf(int drive) {
  for (int n = 0; n < Drives.Count(); ++n) {
    if (!Drives.IsRaidPhysical(n)) continue;
    for (const TRaidDisk& d : Drives.List[static_cast<size_t>(n)].RaidInfo.Disks)
      if (!d.IsParentDrive && d.DriveNumber == drive) return n;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* const kUsage =
      "usage: fsdump IMAGE... [--deep] [--cat N|PATH [--stream NAME]] [--frags N|PATH] [--save DIR] "
      "[--zip OUT [--method store|fast|normal|best] [--password-env VAR] [--volume BYTES]] [--save-dai FILE] [--load-dai FILE] "
      "[--sector-size BYTES] [--raid TYPE:ORDER:BLOCKSIZE[:OFFSET[:SIZE]] [--read-raid]] [--read-drive N] [--drives] "
      "[--vm vmware|virtualbox|hyperv|parallels|qemu] [--raid-info] [--search KINDS] [--recover KINDS] "
      "[--ftp-upload URL [--ftp-from PATH] | --ftp-image URL] [--resume-all] | --ftp-list URL | --ftp-get URL DIR "
      "| IMAGE --image OUT [--first S] [--count N] [--resume]";
  std::vector<std::string> images;
  std::string cat, frags, stream, saveDir, raid, readDrive, sectorSizeText, vmKind, searchKinds;
  std::string recoverKinds;
  std::string ftpList;
  std::string ftpUpload, ftpFrom, ftpImage;
  std::string ftpGet;
  bool resumeAll = false;
  ImageOptions imageOut;
  ZipOptions zip;
  std::string saveDai;
  std::string loadDai;
  bool raidInfo = false;
  bool deep = false, readRaid = false, listDrives = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--deep") deep = true;
    else if (a == "--cat" && i + 1 < argc) cat = argv[++i];
    else if (a == "--stream" && i + 1 < argc) stream = argv[++i];
    else if (a == "--frags" && i + 1 < argc) frags = argv[++i];
    else if (a == "--save" && i + 1 < argc) saveDir = argv[++i];
    else if (a == "--zip" && i + 1 < argc) zip.Out = argv[++i];
    else if (a == "--method" && i + 1 < argc) zip.Method = argv[++i];
    else if (a == "--password-env" && i + 1 < argc) zip.PasswordEnv = argv[++i];
    else if (a == "--volume" && i + 1 < argc && (zip.Volume = std::atoll(argv[++i])) > 0) continue;
    else if (a == "--raid" && i + 1 < argc) raid = argv[++i];
    else if (a == "--read-raid") readRaid = true;
    else if (a == "--drives") listDrives = true;
    else if (a == "--read-drive" && i + 1 < argc) readDrive = argv[++i];
    else if (a == "--sector-size" && i + 1 < argc) sectorSizeText = argv[++i];
    else if (a == "--vm" && i + 1 < argc) vmKind = argv[++i];
    else if (a == "--search" && i + 1 < argc) searchKinds = argv[++i];
    else if (a == "--recover" && i + 1 < argc) recoverKinds = argv[++i];
    else if (a == "--ftp-list" && i + 1 < argc) ftpList = argv[++i];
    else if (a == "--ftp-upload" && i + 1 < argc) ftpUpload = argv[++i];
    else if (a == "--ftp-from" && i + 1 < argc) ftpFrom = argv[++i];
    else if (a == "--ftp-image" && i + 1 < argc) ftpImage = argv[++i];
    else if (a == "--resume-all") resumeAll = true;
    else if (a == "--image" && i + 1 < argc) imageOut.Out = argv[++i];
    else if (a == "--first" && i + 1 < argc) imageOut.First = argv[++i];
    else if (a == "--count" && i + 1 < argc) imageOut.Count = argv[++i];
    else if (a == "--resume") imageOut.Resume = true;
    else if (a == "--ftp-get" && i + 1 < argc) ftpGet = argv[++i];
    else if (a == "--raid-info") raidInfo = true;
    else if (a == "--save-dai" && i + 1 < argc) saveDai = argv[++i];
    else if (a == "--load-dai" && i + 1 < argc) loadDai = argv[++i];
    else if (a.rfind("--", 0) != 0) images.push_back(a);
    else return Fail(kUsage);
  }
  if (!ftpList.empty()) return images.empty() ? FtpList(ftpList) : Fail(kUsage);
  // --ftp-get URL DIR: the one non-option argument is the local folder.
  if (!ftpGet.empty()) return images.size() == 1 ? FtpGet(ftpGet, images[0]) : Fail(kUsage);
  TCompressionMethod zipMethod = TCompressionMethod::cmNormal;
  if (images.empty() || (!stream.empty() && cat.empty()) || (readRaid && raid.empty()) ||
      !ParseZipMethod(zip.Method, zipMethod) || (!ftpFrom.empty() && ftpUpload.empty()) ||
      (!ftpUpload.empty() && !ftpImage.empty()))
    return Fail(kUsage);
  TFileSystems searchSystems;
  bool searchDeep = false;
  if (!searchKinds.empty() && (!ParseKinds(searchKinds, searchSystems, searchDeep) || searchDeep))
    return Fail("--search takes comma-separated kinds of file system or all: " + searchKinds);
  TPartRecAnalyseTypes recoverTypes;
  if (!recoverKinds.empty() && (!RecoverTypes(recoverKinds, recoverTypes) || !searchKinds.empty()))
    return Fail("--recover takes comma-separated kinds of file system, deep, or all: " + recoverKinds);
  TRaidSpec raidSpec;
  std::string error;
  if (!raid.empty() && !ParseRaidSpec(raid, raidSpec, error)) return Fail(error);
  int sectorSize = 0;
  if (!sectorSizeText.empty()) {
    sectorSize = std::atoi(sectorSizeText.c_str());
    if (sectorSizeText.find_first_not_of("0123456789") != std::string::npos || sectorSize < 512 || sectorSize > 65536)
      return Fail("--sector-size takes 512 to 65536 bytes: " + sectorSizeText);
  }
  int readDriveNumber = -1;
  if (!readDrive.empty()) {
    if (readDrive.find_first_not_of("0123456789") != std::string::npos || readDrive.size() > 9)
      return Fail("--read-drive takes a drive number: " + readDrive);
    readDriveNumber = std::atoi(readDrive.c_str());
  }

  if (!vmKind.empty()) {
    const std::pair<const char*, TVMType> kKinds[] = {{"vmware", TVMType::vtVMware},
        {"virtualbox", TVMType::vtVirtualBox}, {"hyperv", TVMType::vtHyperV}, {"parallels", TVMType::vtParallels},
        {"qemu", TVMType::vtQemu}};
    const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return vmKind == k.first; });
    if (kind == std::end(kKinds) || !raid.empty()) return Fail(kUsage);
    // The wizard lists the folder and mounts a listed path: the image is named by its full path.
    std::error_code ec;
    images.front() = std::filesystem::absolute(images.front(), ec).lexically_normal().string();
    const std::string folder = std::filesystem::path(images.front()).parent_path().string();
    auto listed = [&](const TVMMountFiles& files) {
      return std::any_of(files.begin(), files.end(), [&](const TVMMountFile& m) { return m.Path == images.front(); });
    };
    if (!listed(VM.GetFiles(folder, kind->second))) {
      const TVMFileType type = VM.GetFileType(TVMFileName{true, images.front(), nullptr});
      VM.GetFiles(folder, VMTypeOfFile(type));
    }
  }

  // Times are printed in UTC; with the local zone set to UTC the engine's local times are UTC too.
  setenv("TZ", "UTC", 1);
  tzset();
  LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English");

  // The images are mounted together as the window mounts dropped or opened files, before anything is read;
  // a refusal's message is the error. "missing" stands for an absent array member.
  std::vector<std::string> files;
  for (const std::string& image : images)
    if (raid.empty() || image != "missing") files.push_back(image);
  std::string refusal;
  OnShowMessage = [&refusal](TMessageKind, const std::string& text) {
    if (refusal.empty()) refusal = text;
    return TMessageAnswer::maOk;
  };
  Mount(Drives, files);
  OnShowMessage = nullptr;
  std::vector<int> imageDrives;
  std::vector<int64_t> imageBytes;
  for (const std::string& image : images) {
    // The image's own drive is the first one of that path: the mount adds its volumes after it.
    int drive = -1;
    for (int d = 0; d < Drives.Count() && drive < 0; ++d)
      if (Drives.List[static_cast<size_t>(d)].Drive == image) drive = d;
    if (drive < 0 && !(image == "missing" && !raid.empty()))
      return Fail(refusal.empty() ? "cannot mount " + image : refusal);
    struct stat st {};
    const int64_t bytes = drive >= 0 && stat(image.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    if (drive >= 0 && sectorSize > 0) {
      TDriveInfo& d = Drives.List[static_cast<size_t>(drive)];
      d.BytesPerSector = sectorSize;
      d.DefaultBytesPerSector = sectorSize;
      d.SectorsCount = d.DefaultSectorsCount = bytes / sectorSize;
    }
    imageDrives.push_back(drive);
    imageBytes.push_back(bytes);
  }
  // A described array stands alone, as the RAID wizard's: what the detection found on the members goes.
  if (!raid.empty()) RaidAutodetect.ClearDrives();
  if (readRaid) {
    const int status = ReadRaidToOutput(DescribeRaid(raidSpec, imageDrives, imageBytes));
    CloseDevices();
    return status;
  }
  if (raidInfo) {
    if (listDrives) PrintDrives();
    PrintRaidInfo();
    std::fflush(stdout);
    CloseDevices();
    return 0;
  }
  // The array goes into the drive list with the volumes found on it, and is analysed instead of its members;
  // so is an array the container detection found on the images.
  std::vector<int> analysed;
  for (const int drive : imageDrives) {
    const int container = drive >= 0 ? ContainerOf(drive) : -1;
    const int chosen = container >= 0 ? container : drive;
    if (std::find(analysed.begin(), analysed.end(), chosen) == analysed.end()) analysed.push_back(chosen);
  }
  if (!raid.empty()) {
    TRaidFound found;
    found.Info = DescribeRaid(raidSpec, imageDrives, imageBytes);
    found.Drives = Raid.FindDrives(found.Info, false);
    const int array = Raid.AddRaid(found);
    if (array < 0) return Fail("the array could not be added");
    analysed = {array};
  }
  if (readDriveNumber >= 0) {
    const int status = ReadDriveToOutput(readDriveNumber);
    CloseDevices();
    return status;
  }
  const int disk = imageDrives.front();
  if (!imageOut.Out.empty()) {
    const int status = WriteDriveImage(disk, imageOut);
    CloseDevices();
    return status;
  }
  if (!ftpImage.empty()) {
    const int status = FtpUploadImage(ftpImage, disk, resumeAll);
    CloseDevices();
    return status;
  }
  if (!searchKinds.empty()) {
    // The search instead of the analysis: every drive it reports is analysed afterwards, each once.
    analysed.clear();
    Drives.OnFound = [&analysed](int32_t n) {
      const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
      std::printf("found\t%d\t%s\t%lld\t%lld\t%s\n", n, Drives.GetSystemNameBySystem(d.FileSystem, true).c_str(),
                  static_cast<long long>(d.FirstSector), static_cast<long long>(d.SectorsCount), d.Caption.c_str());
      if (std::find(analysed.begin(), analysed.end(), n) == analysed.end()) analysed.push_back(n);
    };
    const TDriveInfo& image = Drives.List[static_cast<size_t>(disk)];
    const int64_t count = image.SectorsCount > 0 ? image.SectorsCount : 0;
    Drives.Find(disk, image.FirstSector, count, searchSystems);
    Drives.OnFound = nullptr;
  }

  TMemoryTreeView tree;
  Folders.AssignTreeView(&tree);
  TTreeNode group = Folders.AddMountedPartitions();
  CanAnalyse = true;
  PartRecAnalyseInfo.FullAnalyse = false;
  Files.FoundCount = 0;
  Folders.FoundCount = 0;
  if (!recoverKinds.empty()) {
    // The scan instead of the analysis, of the first image's drive only.
    analysed = {disk};
    PartRecAnalyseInfo = TPartRecAnalyseInfo{true, recoverTypes};
  }
  if (!loadDai.empty()) {
    // Instead of the analysis: the file merged onto the mounted drives, whose root folders exist first as
    // the window's tree gives them.
    for (const int drive : analysed) AddDriveNodes(drive, group);
    std::string message;
    OnShowMessage = [&message](TMessageKind, const std::string& text) {
      message = text;
      return TMessageAnswer::maOk;
    };
    TSaveAnalysisInfo dai;
    const bool loaded = dai.Load(loadDai, false);
    OnShowMessage = nullptr;
    if (!loaded) return Fail(message + (dai.FError.empty() ? "" : " (" + dai.FError + ")"));
    for (const int drive : analysed) AddDriveNodes(drive, group);
  }
  for (const int drive : loadDai.empty() ? analysed : std::vector<int>{}) {
    AddDriveNodes(drive, group);
    if (!Folders.AnalyseNode(Folders.GetRootNode(drive), false)) return Fail("the image could not be analysed");
    AddDriveNodes(drive, group);
  }
  PartRecAnalyseInfo.FullAnalyse = false;
  if (deep) {
    DeepAnalyseDrive(disk);
    AddDriveNodes(disk, group);
  }

  const PathBuilder paths;
  int status = 0;
  if (!cat.empty() || !frags.empty()) {
    const int n = FindFile(cat.empty() ? frags : cat, paths);
    if (n < 0) status = Fail("no such file: " + (cat.empty() ? frags : cat));
    else if (Files.List[n].FileInfo.blnFolder) status = Fail("a folder has no data: " + (cat.empty() ? frags : cat));
    else if (!cat.empty()) {
      CanSaveFiles = true;
      int64_t size = Files.List[n].FileInfo.aSize;
      const int streamNumber = stream.empty() ? -1 : FindStream(Files.List[n], stream, size);
      if (!stream.empty() && streamNumber < 0) {
        status = Fail("no such stream: " + stream);
      } else {
        TSaveFileResult r = WriteFileData(Files.List[n], STDOUT_FILENO, streamNumber, size);
        if (r.Error) status = Fail("writing failed");
        else if (r.BytesWritten != r.BytesExpected)
          status = Fail("only " + std::to_string(r.BytesWritten) + " of " + std::to_string(r.BytesExpected) + " bytes could be read");
      }
    } else {
      TFileFragments fragments;
      GetFileFragments(Files.List[n], fragments);
      for (const auto& f : fragments) std::printf("%lld\t%lld\n", static_cast<long long>(f.FirstSectorInDrive),
                                                  static_cast<long long>(f.SectorCount));
    }
  } else {
    if (listDrives) PrintDrives();
    // Lines are put together in one buffer and written a megabyte at a time: a listing has millions.
    std::string out;
    out.reserve(size_t{1} << 21);
    auto number = [&out](long long v) {
      char digits[24];
      out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    };
    for (size_t i = 0; i < Files.List.size(); ++i) {
      const TFileInfo& f = Files.List[i].FileInfo;
      number(static_cast<long long>(i));
      out += '\t';
      number(f.aDriveNumber);
      out += '\t';
      paths.AppendPath(static_cast<int>(i), out);
      out += f.blnFolder ? "\td\t" : "\tf\t";
      out += f.blnDeleted ? "deleted\t" : "live\t";
      number(static_cast<long long>(f.aSize));
      out += '\t';
      number(static_cast<long long>(UnixSeconds(f.TimeStamp.dtModified)));
      out += '\n';
      if (out.size() >= (size_t{1} << 20)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (!saveDir.empty()) {
      std::fflush(stdout);
      const TSaveCounts c = SaveAll(saveDir);
      std::printf("saved %d files, %d failed, %lld bytes\n", c.Saved, c.Failed + c.Stopped,
                  static_cast<long long>(c.Bytes));
    }
    if (!zip.Out.empty()) {
      std::fflush(stdout);
      const TZipWriter z = ZipAll(zip, zipMethod);
      std::printf("zipped %d files, %d failed, %lld bytes\n", z.Counts.Added, z.Counts.Failed,
                  static_cast<long long>(z.Counts.Bytes));
      if (z.Result != TZipResult::zrWritten) status = Fail("the archive could not be written: " + z.Error);
    }
    if (!saveDai.empty()) {
      std::fflush(stdout);
      // The result message goes to standard error as the failure; a refusal names its reason there.
      std::string message;
      OnShowMessage = [&message](TMessageKind, const std::string& text) {
        message = text;
        return TMessageAnswer::maOk;
      };
      TSaveAnalysisInfo dai;
      if (!dai.Save(saveDai, false)) status = Fail(message + (dai.FError.empty() ? "" : " (" + dai.FError + ")"));
      OnShowMessage = nullptr;
    }
    if (!ftpUpload.empty()) {
      std::fflush(stdout);
      std::vector<int> tops;
      if (!ftpFrom.empty()) {
        const int n = FindFile(ftpFrom, paths);
        if (n < 0) return Fail("no such file: " + ftpFrom);
        tops.push_back(n);
      } else {
        for (size_t i = 0; i < Files.List.size(); ++i)
          if (Files.List[i].ParentCluster == fcUnselected && Files.List[i].FileInfo.blnFolder)
            tops.push_back(static_cast<int>(i));
      }
      if (FtpUploadFiles(ftpUpload, tops, resumeAll, RepairName) != 0) status = 1;
    }
  }
  std::fflush(stdout);
  CloseDevices();
  Folders.AssignTreeView(nullptr);
  return status;
}
