#include "output/analysis_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/datetime.h"
#include "engine/core/hooks.h"
#include "foundation/filenames.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "output/analysis_file_format.h"

TSaveAnalysisInfo SaveAnalysisInfo;

namespace {

std::string Text(int index, const char* fallback) {
  const std::string& t = lang::s_SaveAnalysisInfo[static_cast<size_t>(index)];
  return t.empty() ? fallback : t;
}

// Writes every byte, going on after interrupted and partial writes; false on the first error or a write
// that makes no progress (a full disk, a file-size limit).
bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void TSaveAnalysisInfo::AddDriveAdded(int oldNumber, int newNumber, bool replaced) {
  FDrivesAdded.push_back({oldNumber, newNumber == -1 ? oldNumber : newNumber, replaced});
}

std::string TSaveAnalysisInfo::GetProgressInfo() const {
  if (FFilesAdded <= 0) return {};
  return FormatLanguageText(Text(12, "Files added: %s"), {FormatNumber(FFilesAdded)});
}

std::string TSaveAnalysisInfo::DefaultFileName(const std::string& fileExt, TDateTime date) {
  const std::string day = ReplaceInvalidFileNameChars(FormatFileDateTime(date, "ddddd"), "_");
  return "Kestrova (" + day + ")." + fileExt;
}

std::string TSaveAnalysisInfo::GetDefaultFileName(const std::string& fileExt) const {
  return DefaultFileName(fileExt, NowAsDateTime());
}

std::string TSaveAnalysisInfo::ResultText(bool isLoad, bool& success) const {
  success = FOperationResult && !FDrivesAdded.empty();
  if (success) {
    std::string text = isLoad ? Text(8, "The analysis information has been loaded.") + "\n" +
                                    Text(9, "The following drives were added:")
                              : Text(6, "The analysis information has been saved.");
    text += "\n";
    for (const TDriveAdded& d : FDrivesAdded)
      if (!FDrives.IsWrongNumber(d.NewNumber))
        text += "\n" + FDrives.List[static_cast<size_t>(d.NewNumber)].Caption;
    return text;
  }
  if (FCanAbort) return {};
  if (!isLoad) return Text(7, "The analysis information could not be saved.");
  std::string text = Text(10, "The analysis information could not be loaded.");
  if (FIncorrectVersion) text += "\n" + Text(11, "The file is not an analysis information file or is damaged.");
  return text;
}

void TSaveAnalysisInfo::ShowResult(bool isLoad) {
  bool success = false;
  const std::string text = ResultText(isLoad, success);
  if (text.empty()) return;
  if (OnShowResult) OnShowResult(text, !success);
  else ShowEngineMessage(success ? TMessageKind::mkInformation : TMessageKind::mkWarning, text);
}

bool TSaveAnalysisInfo::OpenDataFile(bool forWriting) {
  FFileStart = FBufStart = 0;
  FBuf.clear();
  FForWriting = forWriting;
  if (!forWriting) {
    FFileHandle = ::open(FFileName.c_str(), O_RDONLY | O_CLOEXEC);
    return FFileHandle >= 0;
  }
  // A fresh name beside the target, so that the rename at the end stays inside one file system and an
  // existing target is untouched until then.
  const std::filesystem::path target(FFileName);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  for (int attempt = 0; attempt < 100 && FFileHandle < 0; ++attempt) {
    FTempName = (folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                           std::to_string(attempt) + ".tmp"))
                    .string();
    FFileHandle = ::open(FTempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (FFileHandle < 0 && errno != EEXIST) break;
  }
  if (FFileHandle < 0) FTempName.clear();
  return FFileHandle >= 0;
}

bool TSaveAnalysisInfo::WriteBuffer(const uint8_t* data, size_t count) {
  return FFileHandle >= 0 && WriteAll(FFileHandle, data, count);
}

bool TSaveAnalysisInfo::CloseDataFile(bool flush) {
  bool ok = FFileHandle >= 0;
  if (FForWriting && FFileHandle >= 0) {
    if (flush && !FBuf.empty()) ok = WriteBuffer(FBuf.data(), FBuf.size());
    ok = ok && flush && ::fsync(FFileHandle) == 0;
    ok = ::close(FFileHandle) == 0 && ok;
    ok = ok && ::rename(FTempName.c_str(), FFileName.c_str()) == 0;
    if (!ok) ::unlink(FTempName.c_str());
  } else if (FFileHandle >= 0) {
    ::close(FFileHandle);
  }
  FFileHandle = -1;
  FFileName.clear();
  FTempName.clear();
  FBuf.clear();
  FFileStart = FBufStart = 0;
  return ok;
}

bool TSaveAnalysisInfo::Save(const std::string& fileName, bool canSaveThumbnails) {
  FDrivesAdded.clear();
  FFilesAdded = 0;
  FFileName = fileName;
  FCanSaveThumbnails = canSaveThumbnails;
  FOperationResult = false;
  FError.clear();
  const std::function<void()> run = [this] { DoSave(); };
  const std::function<void()> cancel = [this] { AbortOperation(); };
  const std::function<std::string()> info = [this] { return GetProgressInfo(); };
  try {
    if (OnShowProgress) OnShowProgress(Text(4, "Saving the analysis information..."), run, cancel, info);
    else run();
  } catch (...) {
    FOperationResult = false;
    if (FFileHandle >= 0) CloseDataFile(false);
  }
  ShowResult(false);
  const bool result = FOperationResult;
  FDrivesAdded.clear();
  FFilesAdded = 0;
  return result;
}

void TSaveAnalysisInfo::DoSave() {
  FOperationResult = false;
  FCanAbort = false;
  if (!OpenDataFile(true)) {
    FError = "cannot create a file beside " + FFileName + ": " + std::strerror(errno);
    return;
  }
  dai::TEncoder e;
  e.OnFlush = [this](const uint8_t* data, size_t size) { return WriteBuffer(data, size); };
  e.OnStep = [this] {
    PumpEvents();
    return !FCanAbort;
  };
  auto writeDrives = [&] {
    if (!e.Raw(dai::kSectionTag)) return false;
    int32_t count = 0;
    for (const TDriveInfo& d : FDrives.List)
      if (d.Analysed != TAnalyseInformation::aiNone || d.FullAnalysed != TAnalyseInformation::aiNone) ++count;
    if (!e.Step() || !e.Int(count, 4)) return false;
    for (size_t n = 0; n < FDrives.List.size(); ++n) {
      const TDriveInfo& d = FDrives.List[n];
      if (d.Analysed == TAnalyseInformation::aiNone && d.FullAnalysed == TAnalyseInformation::aiNone) continue;
      if (!e.Int(static_cast<int32_t>(n), 4) || !dai::DriveRecordLayout(e, d) || !e.Step()) return false;
      AddDriveAdded(static_cast<int>(n), -1, false);
    }
    return true;
  };
  auto writeFiles = [&] {
    const size_t n = FFiles.List.size();
    if (!e.Raw(dai::kSectionTag) || !e.Int(static_cast<uint32_t>(n), 4)) return false;
    for (size_t i = 0; i < n; ++i) {
      if (!dai::FileRecordLayout(e, FFiles.List[i], FCanSaveThumbnails) || !e.Step()) return false;
      ++FFilesAdded;
      if (OnProgressPosition) OnProgressPosition(static_cast<double>(i) / static_cast<double>(n));
    }
    return true;
  };
  const bool written = dai::WriteHeader(e, FCanSaveThumbnails) && e.Step() && writeDrives() && writeFiles() &&
                       e.Raw(dai::kTrailer) && e.Flush();
  if (written && CloseDataFile(true)) {
    FOperationResult = true;
    return;
  }
  const int error = errno;
  CloseDataFile(false);
  switch (e.Stopped()) {
    case dai::TEncoder::TStop::Cancelled: FError = "cancelled"; break;
    case dai::TEncoder::TStop::TooLong: FError = "a text or list is too long for the analysis file"; break;
    default: FError = std::string("writing failed: ") + std::strerror(error); break;
  }
}
