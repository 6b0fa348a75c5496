#include "platform/intercept_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

struct TInterceptCursor::Record {
  TInterceptFile file;           // LastProgress guarded by progressLock, the rest fixed after registration
  std::atomic<bool> alive{true}; // false once deleted: cursors still open fail their reads
  std::mutex progressLock;
};

struct TInterceptRegistryAccess {
  using Record = TInterceptCursor::Record;
  static std::unique_ptr<TInterceptCursor> Make(std::shared_ptr<Record> r) {
    return std::unique_ptr<TInterceptCursor>(new TInterceptCursor(std::move(r)));
  }
};

namespace {

using Record = TInterceptRegistryAccess::Record;

struct Registry {
  std::mutex lock;
  std::vector<std::shared_ptr<Record>> records;  // registration order
  TInterceptSource source;
};

// Built on first use, so code that registers files from static initialisers finds it ready.
Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never freed: cursors may outlive static destruction order
  return *registry;
}

TInterceptSource Source() {
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  return reg.source;
}

bool Ask(const TOnCanAbort& canAbort) {
  if (!canAbort) return false;
  try {
    return canAbort();
  } catch (...) {
    // A query that cannot answer is taken as an abort: stopping is the safe side.
    return true;
  }
}

}  // namespace

void SetInterceptSource(TInterceptSource source) {
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  reg.source = std::move(source);
}

std::string InterceptNamePart(const std::string& path) {
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void AddInterceptFile(int FileIndex, std::string& FileName, TOnCanAbort OnCanAbort,
                      TOnChangeProgress OnChangeProgress) {
  try {
    const TInterceptSource source = Source();
    if (!source.IsFileWrongNumber || !source.GetFileSize || source.IsFileWrongNumber(FileIndex)) return;
    const int64_t size = std::max<int64_t>(0, source.GetFileSize(FileIndex));
    auto record = std::make_shared<Record>();
    record->file.FileIndex = FileIndex;
    record->file.iSize = size;
    record->file.OnCanAbort = std::move(OnCanAbort);
    record->file.OnChangeProgress = std::move(OnChangeProgress);
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> guard(reg.lock);
    int number = 0;
    for (const auto& r : reg.records)
      if (r->file.InterceptNumber >= number) number = r->file.InterceptNumber + 1;
    record->file.InterceptNumber = number;
    record->file.FileName = std::to_string(number);
    reg.records.push_back(record);
    FileName = record->file.FileName;
  } catch (...) {
    // Registration is best effort: the caller sees its name unchanged and shows nothing.
  }
}

void DeleteInterceptFile(const std::string& FileName) {
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  auto it = std::find_if(reg.records.begin(), reg.records.end(),
                         [&](const auto& r) { return r->file.FileName == FileName; });
  if (it == reg.records.end()) return;
  (*it)->alive = false;
  reg.records.erase(it);
}

std::string InterceptFileName(int InterceptNumber) {
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  for (const auto& r : reg.records)
    if (r->file.InterceptNumber == InterceptNumber) return r->file.FileName;
  return {};
}

std::vector<TInterceptFile> InterceptFiles() {
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  std::vector<TInterceptFile> out;
  for (const auto& r : reg.records) {
    std::lock_guard<std::mutex> progress(r->progressLock);
    out.push_back(r->file);
  }
  return out;
}

// ---- cursor ---------------------------------------------------------------------------------------------

TInterceptCursor::TInterceptCursor(std::shared_ptr<Record> record) : record_(std::move(record)) {}
TInterceptCursor::~TInterceptCursor() = default;

std::unique_ptr<TInterceptCursor> TInterceptCursor::Open(const std::string& path) {
  const std::string name = InterceptNamePart(path);
  if (name.empty()) return nullptr;
  Registry& reg = TheRegistry();
  std::lock_guard<std::mutex> guard(reg.lock);
  for (const auto& r : reg.records)
    if (r->file.FileName == name) return TInterceptRegistryAccess::Make(r);
  return nullptr;
}

int64_t TInterceptCursor::Size() const { return record_->file.iSize; }
const std::string& TInterceptCursor::FileName() const { return record_->file.FileName; }

int64_t TInterceptCursor::Seek(int64_t offset, int whence) {
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = position_; break;
    case SEEK_END: base = record_->file.iSize; break;
    default: return -1;
  }
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
  position_ = base + offset;
  return position_;
}

int64_t TInterceptCursor::Read(void* buffer, int64_t count) {
  if (count < 0) return -1;
  if (count == 0) return 0;
  const TInterceptFile& f = record_->file;
  if (!record_->alive || Ask(f.OnCanAbort)) return -1;
  if (position_ >= f.iSize) return 0;
  const TInterceptSource source = Source();
  if (!source.GetFileData) return -1;
  count = std::min(count, f.iSize - position_);
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Every chunk asks again, so an abort or a removal stops a long read in the middle.
    if (done > 0 && (!record_->alive || Ask(f.OnCanAbort))) return -1;
    const int64_t want = std::min(kChunk, count - done);
    try {
      source.GetFileData(chunk_, f.FileIndex, position_, want);
    } catch (...) {
      chunk_.clear();
    }
    const int64_t got = std::min<int64_t>(want, static_cast<int64_t>(chunk_.size()));
    if (got <= 0) {
      // The data should exist here but cannot be read: a failure, not an end of file, so the library
      // stops with an error instead of taking a damaged file for a short one. Bytes already copied are
      // handed over; the next read starts at the failing place and fails there.
      if (done == 0) return -1;
      break;
    }
    std::memcpy(out + done, chunk_.data(), static_cast<size_t>(got));
    done += got;
    position_ += got;
    if (got < want) break;
  }
  if (f.OnChangeProgress && f.iSize > 0) {
    const double fraction = static_cast<double>(position_) / static_cast<double>(f.iSize);
    std::lock_guard<std::mutex> progress(record_->progressLock);
    if (fraction > record_->file.LastProgress) {
      record_->file.LastProgress = fraction;
      try {
        f.OnChangeProgress(fraction);
      } catch (...) {
        // The progress shown is cosmetic; a failing receiver must not fail the read.
      }
    }
  }
  return done;
}

// ---- memory file ----------------------------------------------------------------------------------------

int CreateInterceptMemfd(const std::string& path, int64_t sizeLimit) {
  auto cursor = TInterceptCursor::Open(path);
  if (!cursor || cursor->Size() > sizeLimit) return -1;
  const int fd = memfd_create(("kestrova-" + cursor->FileName()).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::vector<uint8_t> buffer(static_cast<size_t>(TInterceptCursor::kChunk));
  int64_t total = 0;
  bool ok = true;
  while (ok && total < cursor->Size()) {
    const int64_t got = cursor->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (got <= 0) {
      ok = false;
      break;
    }
    for (int64_t off = 0; off < got;) {
      const ssize_t w = write(fd, buffer.data() + off, static_cast<size_t>(got - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
    total += got;
  }
  // Sealed, the library gets a file that nobody can change or resize under it.
  if (ok && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) ok = false;
  if (ok && lseek(fd, 0, SEEK_SET) != 0) ok = false;
  if (!ok) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string MemfdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
