/*
 * Wraps a virtual file as a read-only FFmpeg I/O context. CreateInterceptAVIO opens a cursor,
 * allocates a 64 KiB av_malloc buffer and gives the cursor to the read and seek callbacks as their
 * opaque pointer. FreeInterceptAVIO later deletes the cursor, then the context's current buffer,
 * then the context.
 */
#include "platform/adapters/intercept_avio.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstdio>
#include <memory>

#include "platform/intercept_files.h"

namespace {

constexpr int kBufferSize = 64 * 1024;

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto* cursor = static_cast<TInterceptCursor*>(opaque);
  const int64_t got = cursor->Read(buf, size);
  if (got < 0) return AVERROR(EIO);
  // A zero-byte read is reported as AVERROR_EOF rather than 0, which FFmpeg's read callback
  // contract expects at the end.
  if (got == 0) return AVERROR_EOF;
  return static_cast<int>(got);
}

int64_t SeekTo(void* opaque, int64_t offset, int whence) {
  auto* cursor = static_cast<TInterceptCursor*>(opaque);
  if (whence & AVSEEK_SIZE) return cursor->Size();
  // AVSEEK_FORCE is masked off so only the plain SEEK_SET, SEEK_CUR or SEEK_END value reaches the
  // cursor.
  const int64_t at = cursor->Seek(offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(EINVAL) : at;
}

}  // namespace

AVIOContext* CreateInterceptAVIO(const std::string& path) {
  auto cursor = TInterceptCursor::Open(path);
  if (!cursor) return nullptr;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return nullptr;
  AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, cursor.get(), ReadPacket, nullptr, SeekTo);
  if (!io) {
    av_free(buffer);
    return nullptr;
  }
  cursor.release();  // owned by the context now; FreeInterceptAVIO deletes it
  return io;
}

void FreeInterceptAVIO(AVIOContext*& io) {
  if (!io) return;
  delete static_cast<TInterceptCursor*>(io->opaque);
  av_freep(&io->buffer);  // FFmpeg may have replaced the buffer it was given
  avio_context_free(&io);
  io = nullptr;
}
