/*
 * Checks GetIconFileSize against icon directories built byte by byte. Directory writes the 6-byte
 * header and one 16-byte entry per image. Each table case is run twice: once as an icon, and once
 * as a cursor (last argument true), where the planes field is not checked. An accepted size is the
 * end of the last image. For two contiguous images, 100 bytes at 38 and 200 bytes at 138, that
 * gives 338.
 */
#include <gtest/gtest.h>

#include <span>
#include <string_view>
#include <vector>

#include "engine/carving/signatures.h"
#include "foundation/buffers.h"

namespace {

// Size and offset of one image, written little-endian into bytes 8 to 11 and 12 to 15 of its
// entry.
struct Image {
  uint32_t size;
  uint32_t offset;
};

// An icon directory as the format lays it out: reserved, type 1, count, then 16-byte entries.
TByteDynArray Directory(const std::vector<Image>& images, uint8_t reserved = 0, uint16_t planes = 1,
                        uint16_t count = 0xFFFF) {
  TByteDynArray d = {0, 0, 1, 0};
  // A count of 0xFFFF means "use images.size()". Any other value lets the header claim more
  // entries than are written.
  const uint16_t n = count == 0xFFFF ? static_cast<uint16_t>(images.size()) : count;
  d.push_back(static_cast<uint8_t>(n));
  d.push_back(static_cast<uint8_t>(n >> 8));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const uint8_t entry[16] = {32, 32, 0, static_cast<uint8_t>(i == 0 ? reserved : 0),
                               static_cast<uint8_t>(planes), static_cast<uint8_t>(planes >> 8), 32, 0,
                               static_cast<uint8_t>(images[i].size), static_cast<uint8_t>(images[i].size >> 8),
                               static_cast<uint8_t>(images[i].size >> 16), static_cast<uint8_t>(images[i].size >> 24),
                               static_cast<uint8_t>(images[i].offset), static_cast<uint8_t>(images[i].offset >> 8),
                               static_cast<uint8_t>(images[i].offset >> 16),
                               static_cast<uint8_t>(images[i].offset >> 24)};
    d.insert(d.end(), entry, entry + 16);
  }
  return d;
}

TEST(IconFileSize, DirectoryRules) {
  struct Case {
    const char* what;
    TByteDynArray buffer;
    std::size_t position;
    bool ok;
    int64_t size;
  };
  // Ten filler bytes before the directory. Read from position 10, the directory must give the same
  // 338.
  TByteDynArray shifted(10, 0xAA);
  const TByteDynArray two = Directory({{100, 38}, {200, 138}});
  shifted.insert(shifted.end(), two.begin(), two.end());
  // Dropping one byte leaves the second entry incomplete.
  TByteDynArray truncated = two;
  truncated.pop_back();
  const Case cases[] = {
      {"contiguous images", two, 0, true, 338},
      {"at a position", shifted, 10, true, 338},
      {"gap before the second image", Directory({{100, 38}, {200, 140}}), 0, false, 0},
      {"first image not after the directory", Directory({{100, 40}}), 0, false, 0},
      {"no images", Directory({}, 0, 1, 0), 0, false, 0},
      {"reserved byte 255", Directory({{10, 22}}, 255), 0, true, 32},
      {"reserved byte 7", Directory({{10, 22}}, 7), 0, false, 0},
      {"two planes", Directory({{10, 22}}, 0, 2), 0, false, 0},
      {"last entry cut off", truncated, 0, false, 0},
      {"count beyond the buffer", Directory({{10, 38}}, 0, 1, 2), 0, false, 0},
      {"largest image", Directory({{0xFFFFFFFFu, 22}}), 0, true, 22 + int64_t{0xFFFFFFFF}},
      {"position past the end", two, 1000, false, 0},
      {"too short", TByteDynArray(11, 0), 0, false, 0},
  };
  for (const auto& c : cases) {
    // The outputs start at -7, so a size the function never wrote would show. Sizes are compared
    // only for accepted cases.
    int64_t size = -7;
    EXPECT_EQ(GetIconFileSize(std::span<const uint8_t>(c.buffer), c.position, size), c.ok) << c.what;
    // A cursor keeps its hot spot where an icon keeps planes: any value is taken there.
    const bool planes = std::string_view(c.what) == "two planes";
    int64_t cursorSize = -7;
    EXPECT_EQ(GetIconFileSize(std::span<const uint8_t>(c.buffer), c.position, cursorSize, true), c.ok || planes)
        << c.what;
    if (c.ok) {
      EXPECT_EQ(size, c.size) << c.what;
    }
  }
}

}  // namespace
