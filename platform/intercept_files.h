#pragma once
// Virtual files: a found file registered under a fake name (the decimal text of a small number) so that
// outside code that reads "files" can read it. Nothing in the process is hooked: each outside library gets
// the virtual file through its own custom-I/O interface (the adapters beside this file), and every adapter
// reads through a TInterceptCursor opened by the fake name.
//
// The registry is locked: the viewers add and remove records on the GUI thread while libraries read from
// their own threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Asked before every read; true abandons the reading (the read fails).
using TOnCanAbort = std::function<bool()>;
// Told the fraction read so far (0 to 1), only when it rises.
using TOnChangeProgress = std::function<void(double NewProgress)>;

// Where the bytes of a found file come from: the preview's found-file accessor binds itself here at
// start-up. Unbound, every number is wrong.
struct TInterceptSource {
  std::function<bool(int fileIndex)> IsFileWrongNumber;
  std::function<int64_t(int fileIndex)> GetFileSize;
  // Up to `size` bytes from `start` into `result` (emptied first); fewer or none at the end or on failure.
  std::function<void(std::vector<uint8_t>& result, int fileIndex, int64_t start, int64_t size)> GetFileData;
};
void SetInterceptSource(TInterceptSource source);

// One virtual file as the registry holds it.
struct TInterceptFile {
  int InterceptNumber = 0;
  std::string FileName;  // decimal text of InterceptNumber
  int FileIndex = -1;
  int64_t iSize = 0;     // asked of the source at registration
  double LastProgress = 0;
  TOnCanAbort OnCanAbort;
  TOnChangeProgress OnChangeProgress;
};

// Registers found file `FileIndex` and returns its fake name in `FileName`; a number the source rejects
// registers nothing and leaves `FileName` as passed. The number is one more than the largest registered,
// 0 for an empty registry.
void AddInterceptFile(int FileIndex, std::string& FileName, TOnCanAbort OnCanAbort = {},
                      TOnChangeProgress OnChangeProgress = {});
// Removes the first record with that name; open cursors on it fail from then on.
void DeleteInterceptFile(const std::string& FileName);
// The record with that number's fake name, or "" when none.
std::string InterceptFileName(int InterceptNumber);
// A copy of the registry in registration order.
std::vector<TInterceptFile> InterceptFiles();

// The file-name part of a path: the text after its last "/", "\" or ":" (the whole path when none).
std::string InterceptNamePart(const std::string& path);

// One open of a virtual file with its own position; any number may be open on one record, on any threads
// (one cursor is used by one thread at a time). Reads are fetched in chunks of at most 128 KiB.
class TInterceptCursor {
 public:
  static constexpr int64_t kChunk = 128 * 1024;

  // The first record whose fake name equals the path's file-name part (exact, case-sensitive); nullptr
  // when none.
  static std::unique_ptr<TInterceptCursor> Open(const std::string& path);
  ~TInterceptCursor();
  TInterceptCursor(const TInterceptCursor&) = delete;
  TInterceptCursor& operator=(const TInterceptCursor&) = delete;

  // Bytes copied to `buffer` (0 at or past the end), or -1 when the record's abort query answers true,
  // the record was deleted, or the file's data cannot be read where it should exist.
  int64_t Read(void* buffer, int64_t count);
  // whence is SEEK_SET, SEEK_CUR or SEEK_END. A position past the end is kept (reads there give end of
  // file); one before 0 or an unknown whence is refused with -1 and the position unchanged.
  int64_t Seek(int64_t offset, int whence);
  int64_t Tell() const { return position_; }
  int64_t Size() const;
  const std::string& FileName() const;

 private:
  struct Record;
  explicit TInterceptCursor(std::shared_ptr<Record> record);
  std::shared_ptr<Record> record_;
  int64_t position_ = 0;
  std::vector<uint8_t> chunk_;
  friend struct TInterceptRegistryAccess;
};

// Libraries that open only by path: the virtual file copied into a sealed anonymous memory file (never a
// file on disk). Returns the descriptor, or -1 when the file is larger than `sizeLimit`, a read fails or is
// aborted. The caller closes it; MemfdPath gives the path that opens it.
int CreateInterceptMemfd(const std::string& path, int64_t sizeLimit);
std::string MemfdPath(int fd);
