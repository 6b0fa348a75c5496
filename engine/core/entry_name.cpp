#include "engine/core/entry_name.h"

#include <stdexcept>

namespace {

void PutHeader(char* p, uint32_t h) { std::memcpy(p, &h, sizeof h); }

std::string Join(std::string_view a, std::string_view b) {
  std::string r;
  r.reserve(a.size() + b.size());
  r.append(a).append(b);
  return r;
}

}  // namespace

void TEntryName::SetSize(size_t n) noexcept {
  char* p = const_cast<char*>(p_);  // an owned block is ours to write
  PutHeader(p, static_cast<uint32_t>(n) | kOwnedBit);
  p[kHeader + n] = '\0';
}

void TEntryName::Assign(std::string_view s) {
  if (s.size() > kSizeMask) throw std::length_error("name too long");
  const size_t n = s.size();
  if (Owned()) {
    uint32_t capacity;
    std::memcpy(&capacity, p_ - 4, sizeof capacity);
    if (capacity >= n) {
      // s may be a part of this very name.
      std::memmove(const_cast<char*>(p_) + kHeader, s.data(), n);
      SetSize(n);
      return;
    }
  }
  if (n == 0) {
    Release();
    return;
  }
  char* block = new char[4 + kHeader + n + 1];
  const uint32_t capacity = static_cast<uint32_t>(n);
  std::memcpy(block, &capacity, sizeof capacity);
  std::memcpy(block + 4 + kHeader, s.data(), n);  // before the old bytes go: s may point into them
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
  if (s.size() > TEntryName::kSizeMask) throw std::length_error("name too long");
  const size_t need = TEntryName::kHeader + s.size() + 1;
  char* at;
  if (need > kChunk / 4) {
    // A very long name gets a chunk of its own, so the current chunk's room is not wasted.
    chunks_.reserve(chunks_.size() + 1);
    chunks_.emplace_back(new char[need]);
    at = chunks_.back().get();
  } else {
    if (need > left_) {
      chunks_.reserve(chunks_.size() + 1);
      chunks_.emplace_back(new char[kChunk]);  // not zero-filled: every byte handed out is written
      next_ = chunks_.back().get();
      left_ = kChunk;
    }
    at = next_;
    next_ += need;
    left_ -= need;
  }
  PutHeader(at, static_cast<uint32_t>(s.size()));
  if (!s.empty()) std::memcpy(at + TEntryName::kHeader, s.data(), s.size());
  at[TEntryName::kHeader + s.size()] = '\0';
  used_ += need;
  return at;
}
