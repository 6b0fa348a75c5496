#pragma once
// A virtual file as a LibRaw datastream (LibRaw::open_datastream), with a small read window so that
// LibRaw's byte-wise parsing does not fetch a chunk per byte.
#include <libraw/libraw_datastream.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/intercept_files.h"

class TInterceptRawStream : public LibRaw_abstract_datastream {
 public:
  explicit TInterceptRawStream(const std::string& path);
  ~TInterceptRawStream() override;

  // Whether a read failed (abort, removed record, unreadable data): LibRaw itself only sees an early end,
  // so its caller must take a result obtained after a failure as an error.
  bool Failed() const { return failed_; }

  int valid() override { return cursor_ ? 1 : 0; }
  int read(void* ptr, size_t size, size_t nmemb) override;
  int seek(INT64 offset, int whence) override;
  INT64 tell() override { return pos_; }
  INT64 size() override { return cursor_ ? cursor_->Size() : 0; }
  int get_char() override;
  char* gets(char* s, int size) override;
  int scanf_one(const char* fmt, void* val) override;
  int eof() override;
  void* make_jas_stream() override { return nullptr; }

 private:
  // Up to `n` bytes from pos_ into `dst` (advancing pos_); -1 on failure.
  int64_t ReadAt(void* dst, int64_t n);
  bool FillWindow();

  std::unique_ptr<TInterceptCursor> cursor_;
  std::vector<uint8_t> window_;
  int64_t windowStart_ = 0;
  int64_t windowLen_ = 0;
  int64_t pos_ = 0;
  bool failed_ = false;
};
