/*
 * Implements the out-of-line parts of TEntryName and TNameArena. An owned name is a heap block
 * laid out as a 32-bit capacity, a kOwned header with a 32-bit size, the bytes and a NUL, and p_
 * points just past the capacity. Assign reuses that block when it is large enough and otherwise
 * fills a new block before releasing the old one. TNameArena::Store packs a header, the bytes and
 * a NUL back to back into chunks, and the concatenation operators build a std::string from views.
 */
#include "engine/core/entry_name.h"

#include <stdexcept>

#include "foundation/huge_pages.h"

namespace {

// Writes a five-byte long header: the kind byte, then the size as 32 bits through memcpy, because
// p + 1 need not be aligned; callers keep n at or below kMaxSize, so the cast loses nothing.
void PutLong(char* p, uint8_t kind, size_t n) {
  p[0] = static_cast<char>(kind);
  const uint32_t v = static_cast<uint32_t>(n);
  std::memcpy(p + 1, &v, sizeof v);
}

std::string Join(std::string_view a, std::string_view b) {
  std::string r;
  r.reserve(a.size() + b.size());
  r.append(a).append(b);
  return r;
}

}  // namespace

void TEntryName::SetSize(size_t n) noexcept {
  char* p = const_cast<char*>(p_);  // an owned block is ours to write
  PutLong(p, kOwned, n);
  p[5 + n] = '\0';
}

void TEntryName::Assign(std::string_view s) {
  if (s.size() > kMaxSize) throw std::length_error("name too long");
  const size_t n = s.size();
  if (Owned()) {
    uint32_t capacity;
    std::memcpy(&capacity, p_ - 4, sizeof capacity);
    // Assigning a name no longer than the capacity stays in place; with capacity 10 and a new
    // 4-byte name, the header is rewritten to size 4 and the NUL lands 9 bytes past p_.
    if (capacity >= n) {
      // s may be a part of this very name.
      std::memmove(const_cast<char*>(p_) + 5, s.data(), n);
      SetSize(n);
      return;
    }
  }
  // An empty name is held as a null pointer, which size() reads as 0.
  if (n == 0) {
    Release();
    return;
  }
  // Four capacity bytes, the five-byte header, the bytes and a NUL, so a 3-byte name takes 13
  // bytes.
  char* block = new char[4 + 5 + n + 1];
  const uint32_t capacity = static_cast<uint32_t>(n);
  std::memcpy(block, &capacity, sizeof capacity);
  std::memcpy(block + 4 + 5, s.data(), n);  // before the old bytes go: s may point into them
  Release();
  p_ = block + 4;
  SetSize(n);
}

void TEntryName::Release() noexcept {
  if (Owned()) delete[] (p_ - 4);
  p_ = nullptr;
}

std::string operator+(const TEntryName& a, const TEntryName& b) { return Join(a.view(), b.view()); }
std::string operator+(const TEntryName& a, std::string_view b) { return Join(a.view(), b); }
std::string operator+(std::string_view a, const TEntryName& b) { return Join(a, b.view()); }
std::string operator+(const TEntryName& a, char b) { return Join(a.view(), std::string_view(&b, 1)); }
std::string operator+(char a, const TEntryName& b) { return Join(std::string_view(&a, 1), b.view()); }

const char* TNameArena::Store(std::string_view s) {
  if (s.size() > TEntryName::kMaxSize) throw std::length_error("name too long");
  const size_t header = TEntryName::HeaderSizeFor(s.size());
  const size_t need = header + s.size() + 1;
  char* at;
  // kChunk / 4 is 256 KiB.
  if (need > kChunk / 4) {
    // A very long name gets a chunk of its own, so the current chunk's room is not wasted.
    at = NewChunk(need, false);
  } else {
    if (need > left_) {
      // Not zero-filled: every byte handed out is written.
      const bool huge = chunks_.size() >= kHugeFromChunks;
      const size_t bytes = huge ? kHugePageBytes : kChunk;
      next_ = NewChunk(bytes, huge);
      left_ = bytes;
    }
    at = next_;
    next_ += need;
    left_ -= need;
  }
  // A size below kLongStored (0xFE) fits in the one header byte; a 300-byte name gets kLongStored
  // plus a 32-bit 300 and takes 5 + 300 + 1 = 306 bytes.
  if (header == 1) at[0] = static_cast<char>(s.size());
  else PutLong(at, TEntryName::kLongStored, s.size());
  if (!s.empty()) std::memcpy(at + header, s.data(), s.size());
  at[header + s.size()] = '\0';
  used_ += need;
  return at;
}

char* TNameArena::NewChunk(size_t bytes, bool huge) {
  // Reserving first means emplace_back cannot throw once the memory is allocated, so a chunk is
  // never left without an owner.
  chunks_.reserve(chunks_.size() + 1);
  char* p = static_cast<char*>(huge ? AllocateHugePages(bytes) : ::operator new(bytes));
  chunks_.emplace_back(p, TChunkFree{huge});
  return p;
}

void TNameArena::TChunkFree::operator()(char* p) const noexcept {
  if (Huge) FreeHugePages(p);
  else ::operator delete(static_cast<void*>(p));
}
