// The virtual-file cursor and the LibRaw stream's byte-wise reading (get_char, gets, scanf_one, clamped
// seeks) over arbitrary file bytes, driven by a script of operations and checked against the bytes
// themselves. Input: byte 0 = length of the script, then the script, then the file; a script byte's top
// bit makes the file's reads fail from its middle on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/adapters/intercept_libraw.h"
#include "platform/intercept_files.h"

namespace {

// The file's bytes; a global so the captureless source hooks can reach them.
std::vector<uint8_t> content;
// Reads return no bytes at or beyond this position; INT64_MAX means they never fail.
int64_t failFrom = INT64_MAX;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The script length is clamped to what follows byte 0; e.g. data[0] = 200 with size 50 gives a
  // 49-byte script and an empty file.
  const size_t scriptLen = std::min<size_t>(data[0], size - 1);
  const uint8_t* script = data + 1;
  content.assign(data + 1 + scriptLen, data + size);
  failFrom = INT64_MAX;
  // Any script byte with its top bit set makes reads fail from the middle; e.g. a 10-byte file
  // stops yielding bytes at position 5.
  for (size_t i = 0; i < scriptLen; ++i)
    if (script[i] & 0x80) failFrom = static_cast<int64_t>(content.size() / 2);
  SetInterceptSource({[](int n) { return n != 0; }, [](int) { return static_cast<int64_t>(content.size()); },
                      [](std::vector<uint8_t>& out, int, int64_t start, int64_t want) {
                        out.clear();
                        const int64_t end = std::min<int64_t>(start + want, static_cast<int64_t>(content.size()));
                        // A read stops at the file's end or at failFrom, whichever comes first, so
                        // callers see short reads rather than errors.
                        for (int64_t i = start; i < end && i < failFrom; ++i) out.push_back(content[static_cast<size_t>(i)]);
                      }});
  std::string name;
  AddInterceptFile(0, name);
  // The first added file is expected to be named "0", the name both readers open.
  Check(name == "0");
  const int64_t fileSize = static_cast<int64_t>(content.size());
  {
    auto cursor = TInterceptCursor::Open(name);
    TInterceptRawStream raw(name);
    Check(cursor && raw.valid());
    std::vector<uint8_t> buf;
    // Each operation uses three script bytes; one or two leftover bytes are ignored.
    for (size_t i = 0; i + 2 < scriptLen; i += 3) {
      const uint8_t op = script[i] & 0x7F;
      // arg runs from -128*37 = -4736 to 127*37+255 = 4954, so seeks and reads reach past both
      // ends of small files.
      const int arg = static_cast<int8_t>(script[i + 1]) * 37 + script[i + 2];
      switch (op % 8) {
        case 0: {  // cursor seek
          const int64_t before = cursor->Tell();
          const int64_t at = cursor->Seek(arg, op / 8 % 3);
          // A failed seek (-1) must leave the position where it was; a successful one must return
          // the new position.
          Check(at == -1 ? cursor->Tell() == before : (at >= 0 && at == cursor->Tell()));
          break;
        }
        case 1: {  // cursor read
          const int64_t from = cursor->Tell();
          // One byte more than |arg|, so every read asks for at least one byte.
          buf.assign(static_cast<size_t>(std::abs(arg)) + 1, 0);
          const int64_t got = cursor->Read(buf.data(), static_cast<int64_t>(buf.size()));
          Check(got >= -1 && got <= static_cast<int64_t>(buf.size()));
          if (got > 0) Check(std::memcmp(buf.data(), content.data() + from, static_cast<size_t>(got)) == 0);
          if (got == 0) Check(from >= fileSize);
          break;
        }
        case 2: {  // raw seek, always inside the file
          // The raw stream clamps its seeks, so every seek must report success and stay within the
          // file.
          Check(raw.seek(arg, op / 8 % 3) == 0);
          Check(raw.tell() >= 0 && raw.tell() <= fileSize);
          break;
        }
        case 3: {  // raw read
          const int64_t from = raw.tell();
          // Item sizes run from 1 to 4 bytes and counts from 1 to 64 items.
          const size_t item = 1 + op / 8 % 4;
          buf.assign(item * (static_cast<size_t>(std::abs(arg)) % 64 + 1), 0);
          const int items = raw.read(buf.data(), item, buf.size() / item);
          Check(items >= 0 && static_cast<size_t>(items) <= buf.size() / item);
          if (items > 0) Check(std::memcmp(buf.data(), content.data() + from, static_cast<size_t>(items) * item) == 0);
          break;
        }
        case 4: {  // raw get_char
          const int64_t from = raw.tell();
          const int c = raw.get_char();
          // A negative value means nothing was read, so only non-negative values are compared with
          // the file.
          if (c >= 0) Check(from < fileSize && c == content[static_cast<size_t>(from)]);
          break;
        }
        case 5: {  // raw gets
          char line[80];
          std::memset(line, 'x', sizeof line);
          const int n = std::abs(arg) % 80 + 1;
          // line is prefilled with 'x', so a missing terminator within the first n bytes is
          // caught.
          if (raw.gets(line, n)) Check(std::memchr(line, 0, static_cast<size_t>(n)) != nullptr);
          break;
        }
        case 6: {  // raw scanf_one
          int value = 0;
          float real = 0;
          if (op / 8 % 2) raw.scanf_one("%d", &value);
          else raw.scanf_one("%f", &real);
          Check(raw.tell() <= fileSize);
          break;
        }
        default:
          // eof must hold exactly when the position is at or past the end, or after a failed read.
          Check(raw.eof() == (raw.tell() >= fileSize || raw.Failed()));
          break;
      }
    }
  }
  // Deleting the file lets the next run add a file that is again named "0".
  DeleteInterceptFile(name);
  return 0;
}
