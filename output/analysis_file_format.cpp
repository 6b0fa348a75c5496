/*
 * Implements the field encoding of the analysis file and two ways to read it back. The conversion
 * helpers turn times into day and millisecond fields and text into UTF-16LE units. TEncoder
 * gathers bytes in a buffer that it hands to OnFlush, and it keeps a sticky stop reason so that
 * the first write failure, overlong text or cancel ends every later call. TSpanDecoder reads from
 * bytes already in memory, while TStreamDecoder pulls bytes through OnRead; both check each length
 * against Left() before copying. DecodeFile uses the span decoder to check and parse a whole file:
 * the header, the drive section, the file section and the trailer.
 */
#include "output/analysis_file_format.h"

#include <cmath>
#include <cstring>

#include "foundation/text.h"

namespace dai {

// A non-finite time gives the default fields. Otherwise the value is rounded to whole milliseconds
// and split into a day number shifted by kDayOffset and the milliseconds within that day.
TTimeFields EncodeTime(TDateTime t) {
  TTimeFields out;
  if (!std::isfinite(t)) return out;
  // nearbyint rounds half to even in the default rounding mode.
  const double ms = std::nearbyint(t * static_cast<double>(kMsPerDay));
  const double days = std::trunc(ms / static_cast<double>(kMsPerDay));
  // A day number the 32-bit field cannot hold would wrap into a different date: write "no time" instead.
  if (days + kDayOffset > INT32_MAX || days + kDayOffset < INT32_MIN) return out;
  const int64_t m = static_cast<int64_t>(ms);
  // Integer division truncates toward zero, the same way the range check above uses trunc.
  out.Day = static_cast<int32_t>(kDayOffset + m / kMsPerDay);
  // For a negative time the remainder is stored as a magnitude. For example, -1.25 gives Day =
  // kDayOffset - 1 and Millisecond = a quarter of kMsPerDay.
  out.Millisecond = static_cast<int32_t>(std::llabs(m % kMsPerDay));
  return out;
}

TDateTime DecodeTime(int32_t day, int32_t millisecond) {
  // A day at or below zero, or a millisecond outside one day, decodes as 0.
  if (day <= 0 || millisecond < 0 || millisecond >= kMsPerDay) return 0;
  const double d = (static_cast<double>(day) - kDayOffset) * static_cast<double>(kMsPerDay);
  // Subtracting for negative days mirrors the llabs in EncodeTime, so Day kDayOffset - 1 with a
  // quarter day returns -1 - 0.25 = -1.25.
  return d < 0 ? (d - millisecond) / static_cast<double>(kMsPerDay)
               : (d + millisecond) / static_cast<double>(kMsPerDay);
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // One UTF-8 byte never yields more than one UTF-16 unit, because a 4-byte sequence becomes 2
  // units, so the input size is an upper bound.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<uint8_t>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    // cont(k) holds when byte i+k exists and has the continuation form 10xxxxxx.
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80; };
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0 && cont(1)) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
      const uint32_t v = ((c & 0x0Fu) << 12) | ((static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 6) |
                         (static_cast<uint8_t>(s[i + 2]) & 0x3Fu);
      // Overlong 3-byte forms and surrogate code points are rejected. They keep U+FFFD with a
      // length of 1, so the following bytes are examined again on their own.
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        len = 3;
      }
    } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
      const uint32_t v = ((c & 0x07u) << 18) | ((static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 12) |
                         ((static_cast<uint8_t>(s[i + 2]) & 0x3Fu) << 6) | (static_cast<uint8_t>(s[i + 3]) & 0x3Fu);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        cp = v;
        len = 4;
      }
    }
    // A code point above the BMP becomes a surrogate pair. For example, U+1F600 leaves 0xF600,
    // which gives the units 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16LEToUtf8(const uint8_t* data, size_t size) {
  std::string out;
  // An odd trailing byte is dropped.
  const size_t n = size / 2;
  out.reserve(n);
  auto unit = [&](size_t k) { return static_cast<uint32_t>(data[2 * k] | (data[2 * k + 1] << 8)); };
  for (size_t k = 0; k < n; ++k) {
    uint32_t cp = unit(k);
    // A high surrogate followed by a low one joins into a single code point, and the low unit is
    // skipped. An unpaired surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && k + 1 < n && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// ---- TEncoder ----

bool TEncoder::Flush() {
  // Once any stop is set, nothing more is written.
  if (stop_ != TStop::None) return false;
  if (buf_.empty()) return true;
  // A missing OnFlush counts as a failed write. The buffer is cleared either way.
  const bool ok = OnFlush && OnFlush(buf_.data(), buf_.size());
  buf_.clear();
  if (!ok) stop_ = TStop::WriteFailed;
  return ok;
}

bool TEncoder::Put(const uint8_t* data, size_t size) {
  if (stop_ != TStop::None) return false;
  buf_.insert(buf_.end(), data, data + size);
  // Bytes wait in buf_ until it grows past kFlushSize, so the writer must call Flush at the end to
  // pass on the rest.
  return buf_.size() > kFlushSize ? Flush() : true;
}

bool TEncoder::Raw(const uint8_t* data, size_t size) { return Put(data, size); }

bool TEncoder::Zeros(size_t count) {
  static constexpr uint8_t kZero[64] = {};
  while (count > 0) {
    const size_t n = count < sizeof kZero ? count : sizeof kZero;
    if (!Put(kZero, n)) return false;
    count -= n;
  }
  return true;
}

bool TEncoder::Number(uint64_t v, int bytes) {
  uint8_t b[8] = {};
  // Little-endian order is used. Widths above 8 are padded with zero bytes, so Number(0x0102, 3)
  // writes 02 01 00.
  for (int i = 0; i < bytes && i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  if (!Put(b, static_cast<size_t>(bytes < 8 ? bytes : 8))) return false;
  return bytes <= 8 || Zeros(static_cast<size_t>(bytes - 8));
}

bool TEncoder::Count(size_t n) {
  if (n > INT32_MAX) {
    // An earlier stop reason is kept rather than overwritten.
    if (stop_ == TStop::None) stop_ = TStop::TooLong;
    return false;
  }
  return Number(n, 4);
}

bool TEncoder::Str(const std::string& s, int prefix) {
  if (stop_ != TStop::None) return false;
  const std::u16string u = Utf8ToUtf16(s);
  // A byte count the prefix cannot hold would make every later field unreadable: refuse instead.
  if (u.size() > (prefix == 1 ? kMaxUnitsPrefix1 : kMaxUnitsPrefix2)) {
    stop_ = TStop::TooLong;
    return false;
  }
  if (!Number(u.size() * 2, prefix)) return false;
  for (char16_t c : u) {
    const uint8_t b[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
    if (!Put(b, 2)) return false;
  }
  return true;
}

bool TEncoder::Time(TDateTime t) {
  const TTimeFields f = EncodeTime(t);
  return Int(f.Day, 4) && Int(f.Millisecond, 4);
}

bool TEncoder::Bytes(const std::vector<uint8_t>& v) {
  if (!Count(v.size())) return false;
  // Large bitmaps go in slices, with a chance to cancel between them.
  constexpr size_t kSlice = 65536;
  // Step runs after each slice, so a cancel takes effect between slices.
  for (size_t at = 0; at < v.size(); at += kSlice) {
    const size_t n = v.size() - at < kSlice ? v.size() - at : kSlice;
    if (!Put(v.data() + at, n) || !Step()) return false;
  }
  return true;
}

bool TEncoder::Thumbnail(const TThumbnail& t, bool withThumbnails) {
  // The six zero bytes match the layout of an empty thumbnail: two flags, a zero 2-byte image
  // length and a zero 2-byte text length.
  if (!withThumbnails) return Zeros(6);
  if (!Bool(t.Received) || !Bool(t.Broken)) return false;
  const TThumbnailData* d = t.Data.get();
  // An image longer than the 16-bit length allows is stored as no image rather than as a wrong length.
  if (t.Received && !t.Broken && d != nullptr && !d->Image.empty() && d->Image.size() <= kMaxJpegBytes) {
    if (!Number(d->Image.size(), 2) || !Raw(d->Image.data(), d->Image.size())) return false;
  } else if (!Number(0, 2)) {
    return false;
  }
  // The text is written even when the image was left out.
  return Str(d != nullptr ? d->Text : std::string(), 2);
}

bool TEncoder::Step() {
  if (stop_ != TStop::None) return false;
  // OnStep returning false is treated as a cancel.
  if (OnStep && !OnStep()) {
    stop_ = TStop::Cancelled;
    return false;
  }
  return true;
}

bool WriteHeader(TEncoder& e, bool withThumbnails) {
  // DecodeFile reads these same fields back: the signature, a 1-byte version, the thumbnails flag
  // and 23 reserved bytes.
  return e.Raw(kSignature) && e.Int(kVersion, 1) && e.Bool(withThumbnails) && e.Zeros(23);
}

// ---- TSpanDecoder ----

bool TSpanDecoder::Raw(uint8_t* out, size_t size) {
  // An overrun is refused through Fail before pos_ moves.
  if (failed_ || size > Left()) return Fail();
  if (size > 0) std::memcpy(out, data_ + pos_, size);
  pos_ += size;
  return true;
}

bool TSpanDecoder::Number(uint64_t& v, int bytes) {
  if (failed_ || static_cast<size_t>(bytes) > Left()) return Fail();
  v = 0;
  // Bytes are assembled least significant first. At most 8 are read into v, but pos_ advances by
  // the full width.
  for (int i = (bytes < 8 ? bytes : 8) - 1; i >= 0; --i) v = (v << 8) | data_[pos_ + static_cast<size_t>(i)];
  pos_ += static_cast<size_t>(bytes);
  return true;
}

bool TSpanDecoder::Count(size_t& n, size_t elementBytes) {
  uint64_t u = 0;
  if (!Number(u, 4)) return false;
  if (elementBytes == 0) elementBytes = 1;
  // This rejects a count whose elements could not fit in the bytes left, before anything is
  // allocated. For example, with 10 bytes left and 4-byte elements, the largest count accepted is
  // 2.
  if (u > Left() / elementBytes) return Fail();
  n = static_cast<size_t>(u);
  return true;
}

bool TSpanDecoder::Bool(bool& v) {
  uint64_t u = 0;
  if (!Number(u, 1)) return false;
  v = u != 0;
  return true;
}

bool TSpanDecoder::Str(std::string& s, int prefix) {
  uint64_t n = 0;
  if (!Number(n, prefix)) return false;
  if (n > Left()) return Fail();
  // An odd count is consumed whole; its last byte makes no character.
  s = Utf16LEToUtf8(data_ + pos_, static_cast<size_t>(n));
  pos_ += static_cast<size_t>(n);
  return true;
}

bool TSpanDecoder::Time(TDateTime& t) {
  int32_t day = 0, ms = 0;
  if (!Int(day, 4) || !Int(ms, 4)) return false;
  t = DecodeTime(day, ms);
  return true;
}

bool TSpanDecoder::Bytes(std::vector<uint8_t>& v) {
  size_t n = 0;
  if (!Count(n, 1)) return false;
  v.assign(data_ + pos_, data_ + pos_ + n);
  pos_ += n;
  // Step also runs here, so a cancel is noticed after each bitmap.
  return Step();
}

bool TSpanDecoder::Numbers(TClusterList& v, int bytes) {
  std::vector<int64_t> values;
  if (!Numbers(values, bytes)) return false;
  v = TClusterList(values);
  return true;
}

bool TSpanDecoder::Thumbnail(TThumbnail& t, bool) {
  // The thumbnail is reset first, and its fields are set only at the end, so a failed read leaves
  // it empty.
  t = TThumbnail{};
  bool received = false, broken = false;
  uint64_t length = 0;
  if (!Bool(received) || !Bool(broken) || !Number(length, 2) || length > Left()) return Fail();
  std::vector<uint8_t> image(data_ + pos_, data_ + pos_ + length);
  pos_ += static_cast<size_t>(length);
  std::string text;
  if (!Str(text, 2)) return false;
  t.Received = received;
  t.Broken = broken;
  // Data is created only when there is an image or text.
  if (!image.empty() || !text.empty()) {
    TThumbnailData& d = t.Data.make();
    d.Image = std::move(image);
    d.Text = std::move(text);
  }
  return true;
}

bool TSpanDecoder::Step() {
  if (failed_) return false;
  // A refusal from OnStep goes through Fail, so later reads stop too.
  return !OnStep || OnStep() || Fail();
}

bool TStreamDecoder::Raw(uint8_t* out, size_t size) {
  if (failed_) return false;
  if (size == 0) return true;
  // A missing OnRead or a failed read marks the decoder failed.
  return (OnRead && OnRead(out, size)) || Fail();
}

bool TStreamDecoder::Number(uint64_t& v, int bytes) {
  uint8_t b[8] = {};
  // Unlike the span decoder, widths outside 0 to 8 are refused.
  if (bytes < 0 || bytes > 8 || !Raw(b, static_cast<size_t>(bytes))) return Fail();
  v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
  return true;
}

bool TStreamDecoder::Count(size_t& n, size_t elementBytes) {
  uint64_t u = 0;
  if (!Number(u, 4)) return false;
  if (elementBytes == 0) elementBytes = 1;
  if (u > Left() / elementBytes) return Fail();
  n = static_cast<size_t>(u);
  return true;
}

bool TStreamDecoder::Bool(bool& v) {
  uint64_t u = 0;
  if (!Number(u, 1)) return false;
  v = u != 0;
  return true;
}

bool TStreamDecoder::Str(std::string& s, int prefix) {
  uint64_t n = 0;
  if (!Number(n, prefix)) return false;
  if (n > Left()) return Fail();
  // At most 65,535 bytes (a 2-byte prefix). An odd count is consumed whole; its last byte makes no character.
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  if (!Raw(bytes.data(), bytes.size())) return false;
  s = Utf16LEToUtf8(bytes.data(), bytes.size());
  return true;
}

bool TStreamDecoder::Time(TDateTime& t) {
  int32_t day = 0, ms = 0;
  if (!Int(day, 4) || !Int(ms, 4)) return false;
  t = DecodeTime(day, ms);
  return true;
}

bool TStreamDecoder::Bytes(std::vector<uint8_t>& v) {
  size_t n = 0;
  if (!Count(n, 1)) return false;
  // In 64 KiB slices, each followed by a Step, so a large table keeps the window answering.
  constexpr size_t kSlice = 65536;
  v.clear();
  // The vector grows one slice at a time as the bytes arrive, not all at once.
  for (size_t done = 0; done < n;) {
    const size_t part = n - done < kSlice ? n - done : kSlice;
    v.resize(done + part);
    if (!Raw(v.data() + done, part) || !Step()) return false;
    done += part;
  }
  return true;
}

bool TStreamDecoder::Numbers(TClusterList& v, int bytes) {
  std::vector<int64_t> values;
  if (!Numbers(values, bytes)) return false;
  v = TClusterList(values);
  return true;
}

bool TStreamDecoder::Thumbnail(TThumbnail& t, bool) {
  t = TThumbnail{};
  bool received = false, broken = false;
  uint64_t length = 0;
  if (!Bool(received) || !Bool(broken) || !Number(length, 2)) return false;
  if (length > Left()) return Fail();
  std::vector<uint8_t> image(static_cast<size_t>(length));
  if (!Raw(image.data(), image.size())) return false;
  // Step is called only when image bytes were actually read.
  if (length > 0 && !Step()) return false;
  std::string text;
  if (!Str(text, 2)) return false;
  t.Received = received;
  t.Broken = broken;
  if (!image.empty() || !text.empty()) {
    TThumbnailData& d = t.Data.make();
    d.Image = std::move(image);
    d.Text = std::move(text);
  }
  return true;
}

bool TStreamDecoder::Step() {
  if (failed_) return false;
  return !OnStep || OnStep() || Fail();
}

bool DecodeFile(const uint8_t* data, size_t size, TDecodedFile& out) {
  // The output is reset, so a false result never leaves earlier contents mixed in.
  out = TDecodedFile{};
  TSpanDecoder d(data, size);
  uint8_t version = 0;
  std::array<uint8_t, 23> reserved{};
  // The version must equal kVersion exactly. The reserved bytes are read but not checked.
  if (!d.Expect(kSignature) || !d.Int(version, 1) || version != kVersion || !d.Bool(out.WithThumbnails) ||
      !d.Raw(reserved.data(), reserved.size()) || !d.Expect(kSectionTag))
    return false;
  uint32_t drives = 0;
  // Each drive record takes at least one byte, so a count larger than the bytes left is refused
  // before the loop starts.
  if (!d.Int(drives, 4) || drives > d.Left()) return false;
  for (uint32_t i = 0; i < drives; ++i) {
    out.Drives.emplace_back();
    // Each entry pairs the drive's number in the file with its decoded record.
    auto& [number, drive] = out.Drives.back();
    if (!d.Int(number, 4) || !DriveRecordLayout(d, drive)) return false;
  }
  uint32_t files = 0;
  if (!d.Expect(kSectionTag) || !d.Int(files, 4) || files > d.Left()) return false;
  for (uint32_t i = 0; i < files; ++i) {
    out.Files.emplace_back();
    if (!FileRecordLayout(d, out.Files.back(), out.WithThumbnails)) return false;
  }
  // The file must end exactly at the trailer. Any extra bytes make it invalid.
  return d.Expect(kTrailer) && d.Left() == 0;
}

}  // namespace dai
