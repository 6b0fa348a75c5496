// previewdump: the preview engine run without a window on a found file of an analysed image; what it
// fetched compared with The Sleuth Kit's icat of the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::CommandResult;
using testsupport::RunCommand;
using testsupport::ShellQuote;

std::string PreviewdumpPath() { return std::string(KESTROVA_BINARY_DIR) + "/previewdump"; }

// previewdump's lines as key -> value (the first value of each key).
std::map<std::string, std::string> Keys(const std::string& out) {
  std::map<std::string, std::string> keys;
  for (const std::string& line : testsupport::SplitLines(out)) {
    const std::vector<std::string> cols = testsupport::SplitTabs(line);
    if (cols.size() >= 2) keys.emplace(cols[0], cols[1]);
  }
  return keys;
}

class Previewdump : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(PreviewdumpPath())) KESTROVA_SKIP_MISSING() << "previewdump is not built";
  }
};

// A picture and a text file of the gallery volume: shown (pictures by the image viewer, the text by the
// text viewer), not truncated, and fetched whole as icat reads them.
TEST_F(Previewdump, GalleryFilesAreFetchedAsIcatReadsThem) {
  if (!testsupport::ToolsInstalled({"fls", "icat"})) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  const std::string image = testsupport::FixtureImage("fat/gallery.img");
  std::map<std::string, int> numbers;
  for (const auto& e : testsupport::FsdumpListing(image)) numbers[e.Path] = e.Number;
  std::map<std::string, std::string> inodes;
  for (const auto& e : testsupport::ParseFlsListing(testsupport::CommandOutput("fls -r -p " + ShellQuote(image))))
    inodes["/" + e.Path] = e.Address;
  const struct {
    const char* path;
    const char* type;
  } cases[] = {{"/beach.png", "image"}, {"/Holiday/night.png", "image"}, {"/captions.txt", "text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(numbers.count(c.path) && inodes.count(c.path));
    const std::string icat = testsupport::CommandOutput("icat " + ShellQuote(image) + " " + inodes[c.path]);
    ASSERT_FALSE(icat.empty());
    const CommandResult r = RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " --file " +
                                       std::to_string(numbers[c.path]) + " 2>/dev/null");
    ASSERT_EQ(r.Status, 0);
    const auto keys = Keys(r.Out);
    EXPECT_EQ(keys.at("type"), c.type);
    EXPECT_EQ(keys.at("truncated"), "0");
    EXPECT_EQ(keys.at("fetched"), std::to_string(icat.size()));
  }
}

// A file of no kind any viewer takes goes to the text viewer's content test (this one holds words) and
// otherwise to the hex view, which shows every file whatever its content.
TEST_F(Previewdump, UnknownKindIsShownAsTextOrHex) {
  const std::string image = testsupport::FixtureImage("fat/fat16.img");
  int number = -1;
  for (const auto& e : testsupport::FsdumpListing(image))
    if (e.Path == "/data/small.bin") number = e.Number;
  ASSERT_GE(number, 0);
  const CommandResult r = RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " --file " +
                                     std::to_string(number) + " 2>/dev/null");
  ASSERT_EQ(r.Status, 0);
  const auto keys = Keys(r.Out);
  EXPECT_EQ(keys.at("type"), "text");
  EXPECT_EQ(keys.at("truncated"), "0");
}

// The text viewer's content rules on files of a FAT volume: whether it takes each, the encoding-list item
// it selects, and the first line it shows; what it refuses goes to the hex view.
TEST_F(Previewdump, TextViewerTakesTextAndRefusesTheRest) {
  const std::string image = testsupport::FixtureImage("preview/texts.img");
  std::map<std::string, int> numbers;
  for (const auto& e : testsupport::FsdumpListing(image)) numbers[e.Path] = e.Number;
  const struct {
    const char* path;
    const char* type;
    const char* encoding;
    const char* firstLine;
  } cases[] = {
      {"/empty.txt", "hex", "", ""},
      {"/zero.txt", "hex", "", ""},
      {"/a.txt", "text", "Unicode (UTF-8)", "a"},
      {"/zeros.txt", "hex", "", ""},
      {"/ff7.txt", "text", "ANSI (Windows)", "x\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF\xC3\xBF y"},
      {"/ff8.txt", "hex", "", ""},
      {"/le.txt", "text", "Unicode (UTF-16)", "UTF-16 little-endian"},
      {"/le0100.txt", "hex", "", ""},
      {"/be.txt", "text", "Unicode (UTF-16 Big Endian)", "UTF-16 big-endian"},
      // Windows-1251 bytes shown in the ANSI page (Windows-1252 here): "Привет" as Latin letters.
      {"/cp1251.txt", "text", "ANSI (Windows)", "\xC3\x8F\xC3\xB0\xC3\xA8\xC3\xA2\xC3\xA5\xC3\xB2, "},
      // Byte 4096 falls inside a letter: still UTF-8.
      {"/cyrillic.txt", "text", "Unicode (UTF-8)", "\xD0\x96\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C"},
      {"/three.txt", "hex", "", ""},
      {"/two.txt", "text", "Unicode (UTF-8)", "\xD0\xB6\xD0\xB6"},
      {"/utf7.txt", "text", "Unicode (UTF-7)", "Price \xC2\xA3" "5 and morea text"},
      {"/nul.txt", "hex", "", ""},
      {"/big.txt", "hex", "", ""},
      {"/libreoffice.rtf", "text", "", "First paragraph with bold words and italic words."},
      {"/escapes.rtf", "text", "", "Plain start, bold part and italic part."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(numbers.count(c.path));
    const CommandResult r = RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " --file " +
                                       std::to_string(numbers[c.path]) + " 2>/dev/null");
    ASSERT_EQ(r.Status, 0);
    const auto keys = Keys(r.Out);
    EXPECT_EQ(keys.at("type"), c.type);
    if (std::string(c.type) != "text") continue;
    EXPECT_EQ(keys.count("encoding") ? keys.at("encoding") : std::string(), c.encoding);
    EXPECT_EQ(keys.at("first-line").rfind(c.firstLine, 0), 0u) << keys.at("first-line");
  }
}

// Width and height from a PNG's header; 0 x 0 when it is not one.
std::pair<int, int> PngSize(const std::string& png) {
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be = [&](size_t at) {
    return (static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
           (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
  };
  return {static_cast<int>(be(16)), static_cast<int>(be(20))};
}

// Width and height from a baseline JPEG's frame header; 0 x 0 when there is none.
std::pair<int, int> JpegSize(const std::string& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size();) {
    if (static_cast<uint8_t>(jpeg[i]) != 0xFF) return {0, 0};
    const uint8_t marker = static_cast<uint8_t>(jpeg[i + 1]);
    const size_t length = (static_cast<uint8_t>(jpeg[i + 2]) << 8) | static_cast<uint8_t>(jpeg[i + 3]);
    if (marker == 0xC0 || marker == 0xC2)
      return {(static_cast<uint8_t>(jpeg[i + 7]) << 8) | static_cast<uint8_t>(jpeg[i + 8]),
              (static_cast<uint8_t>(jpeg[i + 5]) << 8) | static_cast<uint8_t>(jpeg[i + 6])};
    i += 2 + length;
  }
  return {0, 0};
}

// The gallery's pictures: their details give the size icat's bytes declare, and --thumb writes a JPEG of
// that picture fitted into 114 x 114. A text file has no picture thumbnail.
TEST_F(Previewdump, PictureDetailsAndThumbnails) {
  if (!testsupport::ToolsInstalled({"fls", "icat"})) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
  const std::string image = testsupport::FixtureImage("fat/gallery.img");
  std::map<std::string, int> numbers;
  for (const auto& e : testsupport::FsdumpListing(image)) numbers[e.Path] = e.Number;
  const std::string dir = testsupport::TempDir("previewdump-thumb");
  int pictures = 0;
  for (const auto& e : testsupport::ParseFlsListing(testsupport::CommandOutput("fls -r -p " + ShellQuote(image)))) {
    const std::string path = "/" + e.Path;
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0 || !numbers.count(path)) continue;
    SCOPED_TRACE(path);
    const auto [w, h] = PngSize(testsupport::CommandOutput("icat " + ShellQuote(image) + " " + e.Address));
    if (w <= 0) continue;  // a deleted picture whose clusters were reused
    ++pictures;
    const std::string out = dir + "/" + std::to_string(numbers[path]) + ".jpg";
    const CommandResult r = RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " --file " +
                                       std::to_string(numbers[path]) + " --thumb " + ShellQuote(out) + " 2>&1");
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("detail\tImage\tDimensions\t" + std::to_string(w) + " x " + std::to_string(h) + "\n"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("detail\tImage\tWidth\t" + std::to_string(w) + " pixels\n"), std::string::npos);
    const auto [tw, th] = JpegSize(testsupport::ReadWholeFile(out));
    const bool wide = static_cast<double>(w) / 114 > static_cast<double>(h) / 114;
    const int ew = w <= 114 && h <= 114 ? w : wide ? 114 : std::max(1, w * 114 / h);
    const int eh = w <= 114 && h <= 114 ? h : wide ? std::max(1, h * 114 / w) : 114;
    EXPECT_EQ(tw, ew);
    EXPECT_EQ(th, eh);
  }
  EXPECT_GE(pictures, 3);
  const CommandResult text = RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " --file " +
                                        std::to_string(numbers.at("/captions.txt")) + " --thumb " +
                                        ShellQuote(dir + "/text.jpg") + " 2>&1");
  EXPECT_EQ(text.Status, 1);
  EXPECT_NE(text.Out.find("previewdump: no thumbnail picture"), std::string::npos) << text.Out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/text.jpg"));
}

// The pictures volume: every picture Qt's readers decode by its extension shows at the size ImageMagick's
// identify gives; what the decoders refuse falls through to the next viewer; the DNG shows its processed
// image and reports twice its embedded 160 x 120 preview in the details; --shown writes the picture.
TEST_F(Previewdump, PicturesShowAtTheirTrueSize) {
  const std::string image = testsupport::FixtureImage("preview/pictures.img");
  std::map<std::string, int> numbers;
  for (const auto& e : testsupport::FsdumpListing(image)) numbers[e.Path] = e.Number;
  std::map<std::string, std::string> sizes;
  for (const std::string& line : testsupport::SplitLines(testsupport::ReadWholeFile(testsupport::FixtureSource("preview/sizes.txt")))) {
    const std::vector<std::string> cols = testsupport::SplitTabs(line);
    if (cols.size() == 2) sizes[cols[0]] = cols[1];
  }
  auto run = [&](const std::string& name, const std::string& extra = "") {
    return RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " --file " +
                      std::to_string(numbers.at("/" + name)) + extra + " 2>&1");
  };
  // Shown by Qt's readers chosen by extension, PCX and SGI by GraphicsMagick through the content route, PSD
  // by its signature, and TGA (which has none) by its extension and a header that holds together.
  for (const char* name : {"photo.jpg", "large.jpg", "alpha.png", "anim.gif", "picture.bmp", "picture.tif", "icon.ico",
                           "picture.pcx", "picture.sgi", "picture.psd", "picture.tga"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(sizes.count(name));
    const CommandResult r = run(name);
    ASSERT_EQ(r.Status, 0) << r.Out;
    const auto keys = Keys(r.Out);
    EXPECT_EQ(keys.at("type"), "image");
    EXPECT_EQ(keys.at("image-size"), sizes[name]);
  }
  // The decoder follows the extension; a broken icon directory and a gigapixel canvas are refused.
  for (const char* name : {"png-bytes.jpg", "broken.ico", "giga.png"}) {
    SCOPED_TRACE(name);
    const CommandResult r = run(name);
    ASSERT_EQ(r.Status, 0) << r.Out;
    const auto keys = Keys(r.Out);
    EXPECT_EQ(keys.at("type"), "hex");
    EXPECT_EQ(keys.count("image-size"), 0u);
  }
  const CommandResult dng = run("photo.dng");
  ASSERT_EQ(dng.Status, 0) << dng.Out;
  EXPECT_EQ(Keys(dng.Out).at("image-size"), "64x48");
  EXPECT_NE(dng.Out.find("detail\tImage\tDimensions\t320 x 240\n"), std::string::npos) << dng.Out;
  EXPECT_NE(testsupport::ReadWholeFile(testsupport::FixtureSource("preview/photo.dng.identify")).find("160 x 120"),
            std::string::npos);

  const std::string dir = testsupport::TempDir("previewdump-shown");
  const CommandResult shown = run("photo.jpg", " --shown " + ShellQuote(dir + "/photo.png"));
  ASSERT_EQ(shown.Status, 0) << shown.Out;
  EXPECT_EQ(PngSize(testsupport::ReadWholeFile(dir + "/photo.png")), std::make_pair(200, 150));
  const CommandResult none = run("giga.png", " --shown " + ShellQuote(dir + "/giga.png"));
  EXPECT_EQ(none.Status, 1);
  EXPECT_NE(none.Out.find("previewdump: no picture shown"), std::string::npos) << none.Out;
  EXPECT_FALSE(std::filesystem::exists(dir + "/giga.png"));
}

// The PDF volume: page counts as pdfinfo gives them, a protected document's notice without a password and
// its pages with the right one, a cut document refused, the details as pdfinfo reads them, and a 300 MiB
// file without an extension that no viewer fetches whole.
TEST_F(Previewdump, PdfPagesPasswordsAndDetails) {
  const std::string image = testsupport::FixtureImage("preview/pdfs.img");
  std::map<std::string, int> numbers;
  for (const auto& e : testsupport::FsdumpListing(image)) numbers[e.Path] = e.Number;
  const std::string oracle = testsupport::ReadWholeFile(testsupport::FixtureSource("preview/pdfs.oracle"));
  // pdfinfo's value of `key` for `file` in the oracle.
  auto pdfinfo = [&](const std::string& file, const std::string& key) {
    const size_t from = oracle.find("== " + file + "\n");
    if (from == std::string::npos) return std::string();
    const size_t at = oracle.find("\n" + key + ":", from);
    const size_t next = oracle.find("\n== ", from + 1);
    if (at == std::string::npos || (next != std::string::npos && at > next)) return std::string();
    const size_t value = oracle.find_first_not_of(' ', at + key.size() + 2);
    return oracle.substr(value, oracle.find('\n', value) - value);
  };
  auto run = [&](const std::string& name, const std::string& extra = "") {
    return RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " --file " +
                      std::to_string(numbers.at("/" + name)) + extra + " 2>&1");
  };
  const struct {
    const char* name;
    const char* extra;
    const char* key;    // the line the viewer adds
    std::string value;
  } cases[] = {
      {"doc.pdf", "", "pages", pdfinfo("doc.pdf", "Pages")},
      {"one.pdf", "", "pages", pdfinfo("one.pdf", "Pages")},
      {"locked.pdf", "", "protected", "1"},
      {"locked.pdf", " --password wrong", "protected", "1"},
      {"locked.pdf", " --password user", "pages", pdfinfo("locked.pdf", "Pages")},
      {"locked2.pdf", " --password user", "pages", pdfinfo("locked2.pdf", "Pages")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + c.extra);
    ASSERT_FALSE(c.value.empty());
    const CommandResult r = run(c.name, c.extra);
    ASSERT_EQ(r.Status, 0) << r.Out;
    const auto keys = Keys(r.Out);
    EXPECT_EQ(keys.at("type"), "pdf");
    EXPECT_EQ(keys.count(c.key), 1u) << r.Out;
    if (keys.count(c.key)) EXPECT_EQ(keys.at(c.key), c.value);
    EXPECT_EQ(keys.count(std::string(c.key) == "pages" ? "protected" : "pages"), 0u);
    // The document is read through its virtual file, not fetched into the engine's buffer.
    EXPECT_EQ(keys.at("fetched"), "0");
  }
  EXPECT_EQ(pdfinfo("doc.pdf", "Pages"), "5");

  const CommandResult doc = run("doc.pdf");
  EXPECT_NE(doc.Out.find("detail\tDocument\tTitle\t" + pdfinfo("doc.pdf", "Title") + "\n"), std::string::npos) << doc.Out;
  EXPECT_NE(doc.Out.find("detail\tDocument\tAuthor\t" + pdfinfo("doc.pdf", "Author") + "\n"), std::string::npos) << doc.Out;

  const CommandResult cut = run("cut.pdf");
  ASSERT_EQ(cut.Status, 0) << cut.Out;
  EXPECT_NE(Keys(cut.Out).at("type"), "pdf");

  // No extension, 300 MiB: the stand-ins fetch nothing; only the text viewer's content test reads a sample.
  const CommandResult big = run("bigfile");
  ASSERT_EQ(big.Status, 0) << big.Out;
  const auto keys = Keys(big.Out);
  EXPECT_EQ(keys.at("type"), "hex");
  EXPECT_LE(std::stoll(keys.at("fetched")), 8192);
}

// Wrong numbers and wrong arguments: exit 1 with a message, nothing on standard output.
TEST_F(Previewdump, RefusesWhatItCannotShow) {
  const std::string image = ShellQuote(testsupport::FixtureImage("fat/gallery.img"));
  for (const std::string& args : {image + " --file 9999", image + " --file -1", image + " --file 1 --thumb", image + " --file 1 --shown", image + " --file x", image,
                                  std::string("--file 1"), ShellQuote("/nonexistent/disk.img") + " --file 1"}) {
    SCOPED_TRACE(args);
    const CommandResult r = RunCommand(ShellQuote(PreviewdumpPath()) + " " + args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out.rfind("previewdump: ", 0), 0u) << r.Out;
  }
}

// The metafiles volume: the EMF and the WMF show at their own size at 96 pixels an inch (the WMF at 4/3
// of what libwmf's wmf2gd draws at 72); the damaged ones, the gigantic frame and the WMF without its
// placeable header fall through (and, with no GUI application's fonts, those with text); details and
// --shown as for other pictures.
TEST_F(Previewdump, MetafilesShowAtTheirOwnSize) {
  const std::string image = testsupport::FixtureImage("preview/metafiles.img");
  std::map<std::string, int> numbers;
  for (const auto& e : testsupport::FsdumpListing(image)) numbers[e.Path] = e.Number;
  auto run = [&](const std::string& name, const std::string& extra = "") {
    return RunCommand(ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image) + " --file " +
                      std::to_string(numbers.at("/" + name)) + extra + " 2>&1");
  };
  const std::string oracle = testsupport::ReadWholeFile(testsupport::FixtureSource("preview/metafiles.oracle"));
  EXPECT_NE(oracle.find("picture.wmf\twmf2gd\t75x45"), std::string::npos) << oracle;
  EXPECT_NE(oracle.find("width=\"119.0000\" height=\"79.0000\""), std::string::npos) << oracle;  // bounds 0..119
  using Shown = std::tuple<const char*, const char*, const char*>;
  for (const auto& [name, size, details] : {Shown{"picture.emf", "120x80", "120 x 80"},
                                            Shown{"picture.wmf", "100x60", "100 x 60"}}) {
    SCOPED_TRACE(name);
    const CommandResult r = run(name);
    ASSERT_EQ(r.Status, 0) << r.Out;
    const auto keys = Keys(r.Out);
    EXPECT_EQ(keys.at("type"), "image");
    EXPECT_EQ(keys.at("image-size"), size);
    EXPECT_NE(r.Out.find(std::string("detail\tImage\tDimensions\t") + details + "\n"), std::string::npos) << r.Out;
  }
  // previewdump has no GUI application, so no fonts: metafiles with text fall through here too.
  for (const char* name : {"broken.emf", "broken.wmf", "giga.emf", "bare.wmf", "text.emf", "text.wmf"}) {
    SCOPED_TRACE(name);
    const CommandResult r = run(name);
    ASSERT_EQ(r.Status, 0) << r.Out;
    const auto keys = Keys(r.Out);
    EXPECT_NE(keys.at("type"), "image");
    EXPECT_EQ(keys.count("image-size"), 0u);
  }
  const std::string dir = testsupport::TempDir("previewdump-metafiles");
  const CommandResult shown = run("picture.emf", " --shown " + ShellQuote(dir + "/emf.png"));
  ASSERT_EQ(shown.Status, 0) << shown.Out;
  EXPECT_EQ(PngSize(testsupport::ReadWholeFile(dir + "/emf.png")), std::make_pair(120, 80));
}

}  // namespace
