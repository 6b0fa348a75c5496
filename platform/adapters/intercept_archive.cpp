/*
 * Feeds a virtual file to libarchive's reader. OpenInterceptArchive opens a cursor on it and wraps
 * the cursor, with a buffer of one cursor chunk, in a heap Source. It then installs read, seek,
 * skip and close callbacks that all work on that Source. Read hands libarchive the same buffer on
 * every call, so a block stays valid only until the next read. Close deletes the Source, and with
 * it the cursor.
 */
#include "platform/adapters/intercept_archive.h"

#include <archive.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/intercept_files.h"

namespace {

struct Source {
  std::unique_ptr<TInterceptCursor> cursor;
  std::vector<char> buffer = std::vector<char>(static_cast<size_t>(TInterceptCursor::kChunk));
};

la_ssize_t Read(archive* a, void* data, const void** block) {
  auto* s = static_cast<Source*>(data);
  *block = s->buffer.data();
  const int64_t got = s->cursor->Read(s->buffer.data(), static_cast<int64_t>(s->buffer.size()));
  // A failed read becomes a fatal error naming the file. A zero count passes through, and
  // libarchive takes it as the end of the data.
  if (got < 0) {
    archive_set_error(a, EIO, "Read error in virtual file %s", s->cursor->FileName().c_str());
    return ARCHIVE_FATAL;
  }
  return static_cast<la_ssize_t>(got);
}

la_int64_t Seek(archive*, void* data, la_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(data);
  const int64_t at = s->cursor->Seek(offset, whence);
  return at < 0 ? ARCHIVE_FATAL : at;
}

la_int64_t Skip(archive*, void* data, la_int64_t request) {
  auto* s = static_cast<Source*>(data);
  // Never past the end: libarchive takes a short skip as the end of the data.
  const int64_t room = s->cursor->Size() - s->cursor->Tell();
  // Example: a request of 100 with 40 bytes left skips 40. A cursor at or past its size skips 0.
  const int64_t step = request < room ? request : (room > 0 ? room : 0);
  if (s->cursor->Seek(step, SEEK_CUR) < 0) return 0;
  return step;
}

int Close(archive*, void* data) {
  delete static_cast<Source*>(data);
  return ARCHIVE_OK;
}

}  // namespace

int OpenInterceptArchive(archive* a, const std::string& path) {
  auto cursor = TInterceptCursor::Open(path);
  if (!cursor) {
    archive_set_error(a, ENOENT, "No virtual file %s", path.c_str());
    return ARCHIVE_FATAL;
  }
  auto* s = new Source{std::move(cursor)};
  archive_read_set_read_callback(a, Read);
  archive_read_set_seek_callback(a, Seek);
  archive_read_set_skip_callback(a, Skip);
  archive_read_set_close_callback(a, Close);
  archive_read_set_callback_data(a, s);
  // From here libarchive owns `s`: its close callback frees it, also when the open fails.
  return archive_read_open1(a);
}
