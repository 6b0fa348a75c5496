#pragma once
// The name of a found file as the file list stores it: one pointer. Millions of found files make the
// name the largest part of a record, so the file list keeps the bytes of its entries' names in an arena
// of its own (TNameArena) and an entry only points at them; a name outside the list (a record a reader
// fills before Add, or a copy taken out of the list) owns its bytes, so no copy ever points into an
// arena that is freed later.
//
// The bytes are UTF-8 and always followed by a NUL (c_str()). Reading works like a const std::string:
// size, data, comparisons, find, substr, conversion to std::string_view and std::string.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class TNameArena;

class TEntryName {
 public:
  using size_type = size_t;
  static constexpr size_t npos = std::string::npos;

  TEntryName() noexcept = default;
  explicit TEntryName(std::string_view s) { Assign(s); }
  explicit TEntryName(const std::string& s) { Assign(s); }
  explicit TEntryName(const char* s) { Assign(s ? std::string_view(s) : std::string_view()); }
  // A copy owns its bytes, also when the original lives in a list's arena.
  TEntryName(const TEntryName& o) { Assign(o.view()); }
  TEntryName(TEntryName&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~TEntryName() { Release(); }

  TEntryName& operator=(const TEntryName& o) {
    if (this != &o) Assign(o.view());
    return *this;
  }
  TEntryName& operator=(TEntryName&& o) noexcept {
    if (this != &o) {
      Release();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  TEntryName& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  TEntryName& operator=(const std::string& s) { return *this = std::string_view(s); }
  TEntryName& operator=(const char* s) { return *this = (s ? std::string_view(s) : std::string_view()); }

  size_t size() const noexcept {
    if (!p_) return 0;
    const uint8_t h = static_cast<uint8_t>(p_[0]);
    return h < kLongStored ? h : Long(p_);
  }
  size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  const char* data() const noexcept { return p_ ? p_ + HeaderSize(p_) : ""; }
  const char* c_str() const noexcept { return data(); }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char operator[](size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: reads like a string on purpose
  operator std::string() const { return str(); }                 // NOLINT
  void clear() noexcept {
    if (Owned()) SetSize(0);
    else p_ = nullptr;
  }

  std::string substr(size_t pos = 0, size_t n = npos) const { return std::string(view().substr(pos, n)); }
  template <class... A>
  size_t find(A&&... a) const {
    return view().find(std::forward<A>(a)...);
  }
  template <class... A>
  size_t rfind(A&&... a) const {
    return view().rfind(std::forward<A>(a)...);
  }
  template <class... A>
  size_t find_first_of(A&&... a) const {
    return view().find_first_of(std::forward<A>(a)...);
  }
  template <class... A>
  size_t find_last_of(A&&... a) const {
    return view().find_last_of(std::forward<A>(a)...);
  }
  template <class... A>
  int compare(A&&... a) const {
    return view().compare(std::forward<A>(a)...);
  }
  bool starts_with(std::string_view s) const noexcept { return view().starts_with(s); }
  bool starts_with(char c) const noexcept { return view().starts_with(c); }
  bool ends_with(std::string_view s) const noexcept { return view().ends_with(s); }
  bool ends_with(char c) const noexcept { return view().ends_with(c); }

  // Whether the bytes belong to this object (not to a list's arena); for tests of the file list.
  bool IsOwned() const noexcept { return Owned(); }

  friend bool operator==(const TEntryName& a, const TEntryName& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const TEntryName& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::weak_ordering operator<=>(const TEntryName& a, const TEntryName& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::weak_ordering operator<=>(const TEntryName& a, std::string_view b) noexcept { return a.view() <=> b; }

 private:
  friend class TNameArena;
  // Layout behind p_: a header, the bytes, a NUL. The header's first byte is the size of a short name
  // stored in an arena (below kLongStored: most names take one byte of header), or kLongStored / kOwned
  // followed by the 32-bit size, for a longer stored name / a name this object owns. An owned block has
  // its capacity in the 32 bits before the header.
  static constexpr uint8_t kLongStored = 0xFE;
  static constexpr uint8_t kOwned = 0xFF;
  static constexpr size_t kMaxSize = 0x7FFFFFFF;

  static size_t Long(const char* p) noexcept {
    uint32_t n;
    std::memcpy(&n, p + 1, sizeof n);
    return n;
  }
  static size_t HeaderSize(const char* p) noexcept { return static_cast<uint8_t>(p[0]) < kLongStored ? 1 : 5; }
  static size_t HeaderSizeFor(size_t n) noexcept { return n < kLongStored ? 1 : 5; }
  bool Owned() const noexcept { return p_ && static_cast<uint8_t>(p_[0]) == kOwned; }
  void SetSize(size_t n) noexcept;
  void Assign(std::string_view s);
  void Release() noexcept;
  // Points the name at bytes stored in an arena (which owns them); frees what the name owned.
  void SetStored(const char* header) noexcept {
    Release();
    p_ = header;
  }

  const char* p_ = nullptr;
};
static_assert(sizeof(TEntryName) == 8);

std::string operator+(const TEntryName& a, const TEntryName& b);
std::string operator+(const TEntryName& a, std::string_view b);
std::string operator+(std::string_view a, const TEntryName& b);
std::string operator+(const TEntryName& a, char b);
std::string operator+(char a, const TEntryName& b);
inline std::ostream& operator<<(std::ostream& os, const TEntryName& n) { return os << n.view(); }

// Chunks of name bytes owned by one file list. A chunk never moves or shrinks, so a stored name stays
// where it is while later names are appended. Names of erased entries are not reclaimed one by one:
// their bytes go only when the whole list is cleared.
class TNameArena {
 public:
  static constexpr size_t kChunk = 1 << 20;
  // Chunks after the first few come in huge pages: a large listing's names are written once, front to
  // back, and their first touch would otherwise cost a page fault per 4 KiB.
  static constexpr size_t kHugeFromChunks = 4;

  // Copies `s` into the arena and returns where its header is (for TEntryName::SetStored); std::bad_alloc
  // when a chunk cannot be had.
  const char* Store(std::string_view s);
  // Points `name` at a stored copy of `s` (an empty name takes no room).
  void Store(TEntryName& name, std::string_view s) { name.SetStored(s.empty() ? nullptr : Store(s)); }
  void clear() noexcept {
    chunks_.clear();
    used_ = left_ = 0;
    next_ = nullptr;
  }
  // Bytes of names held (headers and NULs included), for tests and benchmarks.
  size_t Used() const noexcept { return used_; }

 private:
  struct TChunkFree {
    bool Huge = false;
    void operator()(char* p) const noexcept;
  };
  using TChunk = std::unique_ptr<char, TChunkFree>;
  char* NewChunk(size_t bytes, bool huge);

  std::vector<TChunk> chunks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  size_t used_ = 0;
};
