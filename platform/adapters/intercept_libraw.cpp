/*
 * Implements a LibRaw input stream over a virtual file. The stream keeps its own position pos_ and
 * a 64 KiB window of bytes read at windowStart_. ReadAt serves small reads from the window and
 * refills it at pos_ when pos_ falls outside it; reads of a window or more go straight to the
 * cursor. seek only moves pos_, clamped to the file, so the cursor is repositioned on the next
 * fill or direct read. After a failed read, failed_ makes later reads return -1 and eof report 1.
 */
#include "platform/adapters/intercept_libraw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr int64_t kWindow = 64 * 1024;
}

TInterceptRawStream::TInterceptRawStream(const std::string& path) : cursor_(TInterceptCursor::Open(path)) {}
TInterceptRawStream::~TInterceptRawStream() = default;

bool TInterceptRawStream::FillWindow() {
  if (!cursor_ || failed_) return false;
  window_.resize(static_cast<size_t>(kWindow));
  if (cursor_->Seek(pos_, SEEK_SET) < 0) return false;
  const int64_t got = cursor_->Read(window_.data(), kWindow);
  if (got < 0) {
    failed_ = true;
    windowLen_ = 0;
    return false;
  }
  windowStart_ = pos_;
  windowLen_ = got;
  // An empty fill (pos_ at the end) returns false, which ends ReadAt's loop with a short count.
  return got > 0;
}

int64_t TInterceptRawStream::ReadAt(void* dst, int64_t n) {
  if (!cursor_ || failed_) return -1;
  auto* out = static_cast<uint8_t*>(dst);
  int64_t done = 0;
  while (done < n) {
    // Example: with a window of 65536 bytes at 0 and pos_ 65530, a 10-byte read copies 6 bytes
    // here, then refills at 65536 for the other 4.
    if (pos_ >= windowStart_ && pos_ < windowStart_ + windowLen_) {
      const int64_t take = std::min(n - done, windowStart_ + windowLen_ - pos_);
      std::memcpy(out + done, window_.data() + (pos_ - windowStart_), static_cast<size_t>(take));
      done += take;
      pos_ += take;
      continue;
    }
    if (n - done >= kWindow) {
      // Large blocks (the raw data itself) go straight to the caller.
      if (cursor_->Seek(pos_, SEEK_SET) < 0) break;
      const int64_t got = cursor_->Read(out + done, n - done);
      if (got < 0) {
        failed_ = true;
        return done > 0 ? done : -1;
      }
      done += got;
      pos_ += got;
      // One direct read only, even a short one; the caller gets the partial count.
      break;
    }
    if (!FillWindow()) break;
  }
  if (failed_ && done == 0) return -1;
  return done;
}

int TInterceptRawStream::read(void* ptr, size_t size, size_t nmemb) {
  if (size == 0 || nmemb == 0) return 0;
  // Guards size * nmemb against overflow. The result counts whole items only, so 10 bytes of
  // 4-byte items gives 2.
  if (nmemb > static_cast<size_t>(INT64_MAX) / size) return 0;
  const int64_t got = ReadAt(ptr, static_cast<int64_t>(size * nmemb));
  if (got <= 0) return 0;
  return static_cast<int>(static_cast<size_t>(got) / size);
}

int TInterceptRawStream::seek(INT64 offset, int whence) {
  if (!cursor_) return -1;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? pos_ : whence == SEEK_END ? cursor_->Size() : -1;
  if (base < 0) return -1;
  // LibRaw seeks to offsets read from the file: keep them within the file, as its own streams do.
  int64_t target = offset > 0 && base > INT64_MAX - offset ? cursor_->Size() : base + offset;
  target = std::clamp<int64_t>(target, 0, cursor_->Size());
  pos_ = target;
  return 0;
}

int TInterceptRawStream::get_char() {
  uint8_t c = 0;
  return ReadAt(&c, 1) == 1 ? c : -1;
}

char* TInterceptRawStream::gets(char* s, int size) {
  if (!s || size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    const int c = get_char();
    if (c < 0) break;
    s[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return nullptr;
  s[n] = 0;
  return s;
}

int TInterceptRawStream::scanf_one(const char* fmt, void* val) {
  // One token of at most 24 characters, as LibRaw's own streams read it.
  char token[32] = {};
  int c = get_char();
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = get_char();
  int n = 0;
  while (c >= 0 && c != 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && n < 24) {
    token[n++] = static_cast<char>(c);
    c = get_char();
  }
  // EOF only when input ended before any token character. A zero byte or a plain empty token gives
  // 0.
  if (n == 0) return c < 0 ? EOF : 0;
  return std::sscanf(token, fmt, val);
}

int TInterceptRawStream::eof() { return !cursor_ || failed_ || pos_ >= cursor_->Size() ? 1 : 0; }
