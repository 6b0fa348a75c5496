// VirtualBox machine folders: .vbox files written here around the qemu-img VDI disks (tests/fixtures/vm/vdi) and
// a differencing VDI written from the format must list exactly the expected mount files, with the snapshots'
// names, descriptions and times; locations that leave the folder drop alone. The XML wrapper refuses hostile
// documents (entity bombs, external entities, DTDs, deep nesting) without expanding or opening anything.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/virtual/parallels.h"
#include "engine/virtual/virtualbox.h"
#include "engine/virtual/vm.h"
#include "engine/virtual/vm_xml.h"
#include "foundation/text.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace fs = std::filesystem;

namespace {

using testsupport::FixtureImage;
using testsupport::ShellQuote;

// Returns the identifier that VirtualBoxReader reads from the VDI header at `path`. The parent
// identifier and size filled by the same call are dropped.
std::string Uuid(const std::string& path) {
  std::string uuid, parent;
  uint64_t size = 0;
  VirtualBoxReader.GetFileInfo(TVMFileName{true, path, nullptr}, uuid, parent, size);
  return uuid;
}

std::string Upper(std::string s) {
  // The cast through unsigned char keeps std::toupper away from negative char values, which are
  // undefined for it. The .vbox text uses the result to show that identifiers match without regard
  // to case.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A differencing VDI over `parent` written from the format: image type 4 (differencing), a new identifier,
// LinkUUID = the parent's identifier, 1 MiB blocks; block 1 marked zeroed (0xFFFFFFFE), block 5 in slot 0 filled
// with 'K', every other block a hole that reads the parent.
std::string ChildVdi(const std::string& parent) {
  const std::string p = testsupport::ReadWholeFile(parent);
  // The parent's first 512 bytes become the child's header, so the signature, disk size and block
  // size carry over unchanged; only the fields below are rewritten.
  std::string b = p.substr(0, 512);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  put32(76, 4);
  // The block map starts at 512 and the data at 1024. The map's 96 four-byte entries end at 896,
  // and the gap up to 1024 stays zero.
  put32(340, 512);
  put32(344, 1024);
  put32(388, 1);
  // The parent's identifier at 392 is copied to 424 before 392 is overwritten. In the other order
  // the link would name the child's own new identifier.
  std::memcpy(&b[424], &p[392], 16);
  // Bytes 0xC0..0xCF print as {c3c2c1c0-c5c4-c7c6-c8c9-cacbcccdcecf}: the first three groups are
  // byte-swapped and the last two are in order, which is the value SetUp asserts.
  for (int i = 0; i < 16; ++i) b[392 + i] = static_cast<char>(0xC0 + i);
  // There are 96 entries because the parent reads as 96 MiB, and each entry covers one 1 MiB
  // block.
  std::vector<uint32_t> map(96, 0xFFFFFFFFu);
  map[1] = 0xFFFFFFFEu;
  map[5] = 0;
  b.resize(1024, '\0');
  std::memcpy(&b[512], map.data(), map.size() * 4);
  // Slot 0's data follows at offset 1024, the data offset written above. It is the only stored
  // block.
  b += std::string(1 << 20, 'K');
  return b;
}

// One row per mount file, in the order GetFiles must return them.
struct Expected {
  std::string Path;  // relative to the machine folder
  std::string SnapshotName;
  std::string SnapshotDesc;
  std::string TimeStamp;  // the .vbox text; empty: the file's own time
  std::string Parent;     // relative path of the linked parent
};

// Compares `files` with `want` position by position. Paths are joined to `dir` with "/". A
// non-empty TimeStamp goes through XmlDateTimeToLocal and must match exactly. A parent is resolved
// through ParentNumber as an index into the same list.
void ExpectList(const std::string& dir, const TVMMountFiles& files, const std::vector<Expected>& want) {
  std::string listed;
  for (const TVMMountFile& f : files) listed += f.Path + "\n";
  // Uses ASSERT so that a size mismatch stops before the loop indexes past the shorter list. The
  // streamed listing shows what was actually found.
  ASSERT_EQ(files.size(), want.size()) << listed;
  for (size_t i = 0; i < want.size(); ++i) {
    const TVMMountFile& f = files[i];
    const Expected& w = want[i];
    EXPECT_EQ(f.Path, dir + "/" + w.Path) << i;
    EXPECT_EQ(f.SnapshotName, w.SnapshotName) << w.Path;
    EXPECT_EQ(f.SnapshotDesc, w.SnapshotDesc) << w.Path;
    if (!w.TimeStamp.empty()) {
      TDateTime t = 0;
      ASSERT_TRUE(vmxml::XmlDateTimeToLocal(w.TimeStamp, t));
      EXPECT_DOUBLE_EQ(f.Date, t) << w.Path;
    } else {
      EXPECT_GT(f.Date, 0) << w.Path;  // the file's own modification time
    }
    // A negative ParentNumber means no parent and compares as "".
    const std::string parent = f.ParentNumber >= 0 ? files[static_cast<size_t>(f.ParentNumber)].Path : "";
    EXPECT_EQ(parent, w.Parent.empty() ? "" : dir + "/" + w.Parent) << w.Path;
  }
}

}  // namespace

TEST(VmXmlTest, ElementsAttributesAndText) {
  vmxml::Element root;
  ASSERT_TRUE(vmxml::Parse(std::string("<?xml version=\"1.0\"?>\n<a x=\"1 &amp; 2\"><b>t&lt;u</b><c/><b y=\"\"/></a>"), root));
  EXPECT_EQ(root.Name, "a");
  EXPECT_EQ(root.Attribute("x"), "1 & 2");
  ASSERT_EQ(root.Children.size(), 3u);
  // Child returns the first <b>, the one holding text, not the empty <b> at index 2.
  ASSERT_NE(root.Child("b"), nullptr);
  EXPECT_EQ(root.Child("b")->Text, "t<u");
  EXPECT_TRUE(root.Children[2].HasAttribute("y"));
  // The lookups by "Y" and "B" failing show that attribute and element names are matched with
  // case.
  EXPECT_FALSE(root.Children[2].HasAttribute("Y"));
  EXPECT_EQ(root.Child("B"), nullptr);
}

TEST(VmXmlTest, HostileDocumentsAreRefused) {
  const std::string dir = testsupport::TempDir("xml-hostile");
  const std::string secret = dir + "/secret.txt";
  testsupport::WriteWholeFile(secret, "SECRET");
  // l0 is 12 characters, and each of l1..l9 holds ten references to the level below. Fully
  // expanded, &l9; would be 12 × 10^9 characters.
  std::string lol = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY l0 \"lollollollol\">";
  for (int i = 1; i < 10; ++i)
    lol += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
      return s;
    }() + "\">";
  lol += "]><VirtualBox><Machine snapshotFolder=\"&l9;\"/></VirtualBox>";
  std::string deep;
  // 5000 nested elements test the depth limit; the 210000 siblings below test the element-count
  // limit.
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  for (int i = 0; i < 5000; ++i) deep += "</a>";
  std::string wide = "<a>";
  for (int i = 0; i < 210000; ++i) wide += "<b/>";
  wide += "</a>";
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"entity bomb", lol},
      {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE v [<!ENTITY x SYSTEM \"file://" + secret +
                              "\">]><VirtualBox><Machine snapshotFolder=\"&x;\"/></VirtualBox>"},
      {"external DTD", "<!DOCTYPE v SYSTEM \"http://127.0.0.1:9/v.dtd\"><VirtualBox/>"},
      {"parameter entity", "<!DOCTYPE v [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><VirtualBox/>"},
      {"empty DOCTYPE", "<!DOCTYPE VirtualBox><VirtualBox/>"},
      {"undeclared entity", "<VirtualBox a=\"&x;\"/>"},
      {"deep nesting", deep},
      {"too many elements", wide},
      {"malformed", "<VirtualBox><Machine></VirtualBox>"},
      {"empty", ""},
      {"not XML", std::string("\x7f\x10\xda\xbe\0\0", 6)},
  };
  // Every case must fail, leave `root` untouched, and finish within 20 seconds. The time bound
  // catches a parser that expands or fetches before refusing.
  for (const auto& c : cases) {
    vmxml::Element root;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(vmxml::Parse(c.Text, root)) << c.Name;
    EXPECT_TRUE(root.Name.empty() && root.Children.empty()) << c.Name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.Name;
  }
  // The text is a valid "<a/>" padded with spaces to one byte over kMaxBytes, so only its size can
  // refuse it. Its first 1000 bytes parse, showing that trailing whitespace alone is accepted.
  std::string big(static_cast<size_t>(vmxml::kMaxBytes) + 1, ' ');
  big.replace(0, 5, "<a/> ");
  vmxml::Element root;
  EXPECT_FALSE(vmxml::Parse(big, root));
  EXPECT_TRUE(vmxml::Parse(big.substr(0, 1000), root));
}

TEST(VmXmlTest, SchemaDateTimes) {
  TDateTime noon = 0;
  // `noon` is encoded as given. Zoned inputs are expected as UTCToLocalTime of it, and the
  // zoneless input is expected unchanged.
  ASSERT_TRUE(TryEncodeDateTime(2024, 5, 1, 12, 0, 0, 0, noon));
  const struct {
    const char* Text;
    bool Ok;
    TDateTime Want;
  } cases[] = {
      {"2024-05-01T12:00:00Z", true, UTCToLocalTime(noon)},
      {"2024-05-01T14:30:00+02:30", true, UTCToLocalTime(noon)},
      {"2024-05-01T09:00:00-03:00", true, UTCToLocalTime(noon)},
      {"2024-05-01T12:00:00", true, noon},
      {"2024-05-01T12:00:00.500Z", true, UTCToLocalTime(noon + 0.5 / 86400)},
      {"2024-13-01T12:00:00Z", false, 0},
      {"2024-02-30T12:00:00Z", false, 0},
      {"2024-05-01 12:00:00", false, 0},
      {"2024-05-01T12:00:00Zx", false, 0},
      {"2024-05-01T12:00:00+2:00", false, 0},
      {"yesterday", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    // `t` starts at -1 and is checked only when parsing succeeds. The 1e-6-day tolerance is about
    // 86 ms.
    TDateTime t = -1;
    EXPECT_EQ(vmxml::XmlDateTimeToLocal(c.Text, t), c.Ok) << c.Text;
    if (c.Ok) EXPECT_NEAR(t, c.Want, 1e-6) << c.Text;
  }
}

// Builds a machine folder holding disks/d.vdi, Snapshots/e.vdi, odd.vdi, a differencing
// Snapshots/child.vdi over d.vdi, a non-disk text file and a symlink to z.vdi. z.vdi itself lives
// in a sibling temporary folder.
class VirtualBoxFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
    outside_ = testsupport::TempDir("vbox-outside");
    dir_ = testsupport::TempDir("vbox-machine");
    fs::create_directories(dir_ + "/disks");
    fs::create_directories(dir_ + "/Snapshots");
    fs::copy_file(FixtureImage("vm/vdi/d.vdi"), dir_ + "/disks/d.vdi");
    fs::copy_file(FixtureImage("vm/vdi/e.vdi"), dir_ + "/Snapshots/e.vdi");
    fs::copy_file(FixtureImage("vm/vdi/odd.vdi"), dir_ + "/odd.vdi");
    fs::copy_file(FixtureImage("vm/vdi/z.vdi"), outside_ + "/z.vdi");
    testsupport::WriteWholeFile(dir_ + "/Snapshots/child.vdi", ChildVdi(dir_ + "/disks/d.vdi"));
    testsupport::WriteWholeFile(dir_ + "/notes.txt", "not a disk");
    // A symlink out of the folder is neither listed nor opened.
    fs::create_symlink(outside_ + "/z.vdi", dir_ + "/link.vdi");
    // Identifiers are read back through the reader so that the .vbox text can name the disks
    // exactly as the reader sees them.
    parent_ = Uuid(dir_ + "/disks/d.vdi");
    child_ = Uuid(dir_ + "/Snapshots/child.vdi");
    ASSERT_FALSE(parent_.empty());
    ASSERT_EQ(child_, "{c3c2c1c0-c5c4-c7c6-c8c9-cacbcccdcecf}");
  }
  std::string dir_, outside_, parent_, child_;
};

TEST_F(VirtualBoxFolderTest, ListsRegisteredDisksSnapshotsAndFolderFiles) {
  // VirtualBox writes identifiers in braces, lower-case; upper-case ones are matched without regard to case.
  const std::string vbox =
      "<?xml version=\"1.0\"?>\n"
      "<VirtualBox xmlns=\"http://www.virtualbox.org/\" version=\"1.19-linux\">\n"
      " <Machine uuid=\"{11111111-0000-0000-0000-000000000000}\" name=\"m\" currentSnapshot=\"{s2}\">\n"
      "  <MediaRegistry><HardDisks>\n"
      "   <HardDisk uuid=\"" + parent_ + "\" location=\"./disks/../disks/d.vdi\" format=\"VDI\" type=\"Normal\">\n"
      "    <HardDisk uuid=\"" + child_ + "\" location=\"Snapshots\\child.vdi\" format=\"VDI\"/>\n"
      "   </HardDisk>\n"
      "   <HardDisk uuid=\"{x}\" location=\"../vbox-outside/z.vdi\"/>\n"
      "   <HardDisk uuid=\"{y}\" location=\"" + outside_ + "/z.vdi\"/>\n"
      "   <HardDisk uuid=\"{z}\" location=\"/dev/null\"/>\n"
      "   <HardDisk uuid=\"{w}\" location=\"gone.vdi\"/>\n"
      "  </HardDisks></MediaRegistry>\n"
      "  <Snapshot uuid=\"{S1}\" name=\"Installed\" timeStamp=\"2024-05-01T10:20:30Z\">\n"
      "   <Description>clean system</Description>\n"
      "   <StorageControllers><StorageController name=\"SATA\">\n"
      "    <AttachedDevice type=\"HardDisk\" port=\"0\"><Image uuid=\"" + Upper(parent_) + "\"/></AttachedDevice>\n"
      "   </StorageController></StorageControllers>\n"
      "   <Snapshots>\n"
      "    <Snapshot uuid=\"{s2}\" name=\"Updated\" timeStamp=\"2024-06-02T08:00:00+02:00\">\n"
      "     <StorageControllers><StorageController name=\"SATA\">\n"
      "      <AttachedDevice type=\"HardDisk\"><Image uuid=\"" + child_ + "\"/></AttachedDevice>\n"
      "     </StorageController></StorageControllers>\n"
      "    </Snapshot>\n"
      // The same snapshot again: the first one counts.
      "    <Snapshot uuid=\"{S2}\" name=\"Again\"><StorageControllers><C><A><Image uuid=\"" + child_ +
      "\"/></A></C></StorageControllers></Snapshot>\n"
      // A bad time drops this snapshot alone.
      "    <Snapshot uuid=\"{s3}\" name=\"Broken\" timeStamp=\"2024-06-31T00:00:00Z\"><StorageControllers><C><A>"
      "<Image uuid=\"" + parent_ + "\"/></A></C></StorageControllers></Snapshot>\n"
      // A blank name and description leave what an earlier snapshot gave.
      "    <Snapshot uuid=\"{s4}\" name=\"  \"><Description> </Description><StorageControllers><C><A>"
      "<Image uuid=\"" + child_ + "\"/></A></C></StorageControllers></Snapshot>\n"
      "   </Snapshots>\n"
      "  </Snapshot>\n"
      " </Machine>\n"
      "</VirtualBox>\n";
  // None of the HardDisks {x}, {y}, {z} or {w} is listed: two leave the folder, one is /dev/null
  // and one has no file. d.vdi keeps "Installed" because Broken's invalid date drops it. The child
  // keeps "Updated" because {S2} repeats {s2} and s4 is blank. Neither notes.txt nor link.vdi
  // appears in the walk.
  testsupport::WriteWholeFile(dir_ + "/m.vbox", vbox);
  const TVMMountFiles files = VM.GetFiles(dir_, TVMType::vtVirtualBox);
  // Registered disks first (document order, nested child after its parent), then the folder walk, then the
  // snapshot folder ("Snapshots": no snapshotFolder given) whose files the walk already met.
  ExpectList(dir_, files,
             {{"disks/d.vdi", "Installed", "clean system", "2024-05-01T10:20:30Z", ""},
              {"Snapshots/child.vdi", "Updated", "", "2024-06-02T08:00:00+02:00", "disks/d.vdi"},
              {"Snapshots/e.vdi", "", "", "", ""},
              {"odd.vdi", "", "", "", ""}});
}

TEST_F(VirtualBoxFolderTest, SnapshotFolderOutsideIsRefusedAndBrokenMachineFilesAddNothing) {
  // far.vdi lies outside the folder. It is reachable only through the snaplink symlink, a relative
  // path, an absolute path or an external entity, and each machine file tries one of these.
  fs::create_directories(outside_ + "/snaps");
  fs::copy_file(FixtureImage("vm/vdi/e.vdi"), outside_ + "/snaps/far.vdi");
  fs::create_symlink(outside_ + "/snaps", dir_ + "/snaplink");
  const struct {
    const char* Name;
    std::string Text;
  } machines[] = {
      {"a.vbox", "<VirtualBox><Machine snapshotFolder=\"../vbox-outside/snaps\"/></VirtualBox>"},
      {"b.vbox", "<VirtualBox><Machine snapshotFolder=\"snaplink\"/></VirtualBox>"},
      {"c.vbox", "<VirtualBox><Machine snapshotFolder=\"" + outside_ + "/snaps\"/>"},  // malformed
      {"d.vbox", "<!DOCTYPE v [<!ENTITY x SYSTEM \"file://" + outside_ +
                     "/snaps/far.vdi\">]><VirtualBox><Machine><MediaRegistry><HardDisks><HardDisk location=\"&x;\"/>"
                     "</HardDisks></MediaRegistry></Machine></VirtualBox>"},
  };
  for (const auto& m : machines) testsupport::WriteWholeFile(dir_ + "/" + m.Name, m.Text);
  // No machine file registers anything, so no snapshot names appear. The child's parent still
  // resolves to d.vdi from the images themselves. Upper-case "Snapshots" comes before "disks", as
  // in byte order.
  const TVMMountFiles files = VM.GetFiles(dir_, TVMType::vtVirtualBox);
  ExpectList(dir_, files,
             {{"Snapshots/child.vdi", "", "", "", "disks/d.vdi"},
              {"Snapshots/e.vdi", "", "", "", ""},
              {"disks/d.vdi", "", "", "", ""},
              {"odd.vdi", "", "", "", ""}});
}

TEST_F(VirtualBoxFolderTest, DifferencingVdiReadsOverItsParent) {
  // fsdump lists the child's own folder: the parent lies beside it.
  const std::string diff = testsupport::TempDir("vbox-diff");
  // A fresh folder holds only the parent and the child, side by side.
  fs::copy_file(dir_ + "/disks/d.vdi", diff + "/d.vdi");
  fs::copy_file(dir_ + "/Snapshots/child.vdi", diff + "/child.vdi");
  const auto parent = testsupport::RunFsdump(ShellQuote(diff + "/d.vdi") + " --vm qemu --read-drive 0");
  ASSERT_EQ(parent.Status, 0);
  // 96u << 20 bytes is 96 MiB: 96 blocks of 1 MiB, matching ChildVdi's 96 map entries.
  ASSERT_EQ(parent.Out.size(), 96u << 20);
  std::string want = parent.Out;
  // The expected bytes are the parent's, with block 1 (bytes 1 MiB to 2 MiB) zeroed and block 5
  // filled with 'K', as ChildVdi's map says.
  want.replace(1 << 20, 1 << 20, std::string(1 << 20, '\0'));
  want.replace(5 << 20, 1 << 20, std::string(1 << 20, 'K'));
  ASSERT_NE(parent.Out.substr(1 << 20, 1 << 20), std::string(1 << 20, '\0'));  // zeroed, not merely a hole
  const auto child = testsupport::RunFsdump(ShellQuote(diff + "/child.vdi") + " --vm virtualbox --read-drive 0");
  EXPECT_EQ(child.Status, 0);
  ASSERT_EQ(child.Out.size(), want.size());
  // Comparing hashes keeps a failure message short instead of printing 96 MiB.
  EXPECT_EQ(testsupport::Sha256Hex(child.Out), testsupport::Sha256Hex(want));
}

// A Parallels bundle written here around qemu's .hds images: DiskDescriptor.xml with the Shot before its Image,
// all-zero parent GUIDs with and without braces, a child image, an image path outside the folder; a
// Snapshots.xml with a good and a bad DateTime.
TEST(ParallelsFolderTest, DescriptorsAndSnapshotsGiveIdentityParentsAndNames) {
  // Of the images, only the two named in the descriptor and loose.hds should be listed. far.hds
  // lies outside, link.hds points outside, and other.vdi is not a Parallels image.
  if (!testsupport::ToolsInstalled({"zstd"})) KESTROVA_SKIP_MISSING() << "zstd is not installed";
  const std::string outside = testsupport::TempDir("hdd-outside");
  const std::string dir = testsupport::TempDir("hdd-machine");
  const std::string bundle = dir + "/m.pvm/harddisk.hdd";
  fs::create_directories(bundle);
  fs::copy_file(FixtureImage("vm/vdi/d.hds"), bundle + "/harddisk.hdd.0.{5fbaabe3-6958-40ff-92a7-860e329aab41}.hds");
  fs::copy_file(FixtureImage("vm/vdi/e.hds"), bundle + "/harddisk.hdd.1.{aaaaaaaa-0000-0000-0000-000000000001}.hds");
  fs::copy_file(FixtureImage("vm/vdi/e.hds"), bundle + "/loose.hds");
  fs::copy_file(FixtureImage("vm/vdi/e.hds"), outside + "/far.hds");
  fs::copy_file(FixtureImage("vm/vdi/d.vdi"), bundle + "/other.vdi");  // not a Parallels image
  testsupport::WriteWholeFile(bundle + "/DiskDescriptor.xml",
      "<?xml version='1.0' encoding='UTF-8'?>\n<Parallels_disk_image Version=\"1.0\">\n"
      " <Disk_Parameters><Disk_size>196608</Disk_size></Disk_Parameters>\n"
      " <StorageData><Storage><Start>0</Start><End>196608</End><Blocksize>2048</Blocksize>\n"
      "  <Image><GUID>{5fbaabe3-6958-40ff-92a7-860e329aab41}</GUID><Type>Compressed</Type>"
      "<File>harddisk.hdd.0.{5fbaabe3-6958-40ff-92a7-860e329aab41}.hds</File></Image>\n"
      "  <Image><GUID>{aaaaaaaa-0000-0000-0000-000000000001}</GUID>"
      "<File>./harddisk.hdd.1.{aaaaaaaa-0000-0000-0000-000000000001}.hds</File></Image>\n"
      "  <Image><GUID>{bbbbbbbb-0000-0000-0000-000000000002}</GUID><File>../../../hdd-outside/far.hds</File></Image>\n"
      "  <Image><GUID>{cccccccc-0000-0000-0000-000000000003}</GUID><File>" + outside + "/far.hds</File></Image>\n"
      " </Storage></StorageData>\n"
      " <Snapshots>\n"
      "  <Shot><GUID>{aaaaaaaa-0000-0000-0000-000000000001}</GUID><ParentGUID>{5fbaabe3-6958-40ff-92a7-860e329aab41}</ParentGUID></Shot>\n"
      "  <Shot><GUID>{5fbaabe3-6958-40ff-92a7-860e329aab41}</GUID><ParentGUID>00000000-0000-0000-0000-000000000000</ParentGUID></Shot>\n"
      "  <Shot><GUID>{bbbbbbbb-0000-0000-0000-000000000002}</GUID><ParentGUID>{00000000-0000-0000-0000-000000000000}</ParentGUID></Shot>\n"
      " </Snapshots>\n</Parallels_disk_image>\n");
  // Base carries a valid date. The nested item for the aaaaaaaa image has a date in another
  // layout, so that snapshot gives that image no name.
  testsupport::WriteWholeFile(dir + "/m.pvm/Snapshots.xml",
      "<?xml version='1.0'?><ParallelsSavedStates><SavedStateItem guid=\"\">"
      "<SavedStateItem guid=\"{5fbaabe3-6958-40ff-92a7-860e329aab41}\"><Name>Base</Name><Description>fresh</Description>"
      "<DateTime>2012-05-15 12:34:56</DateTime>"
      "<SavedStateItem guid=\"{aaaaaaaa-0000-0000-0000-000000000001}\"><Name>Bad date</Name>"
      "<DateTime>15.05.2012 12:34</DateTime></SavedStateItem>"
      "</SavedStateItem></SavedStateItem></ParallelsSavedStates>");
  fs::create_symlink(outside + "/far.hds", bundle + "/link.hds");

  // Braced and unbraced all-zero ParentGUIDs both leave the base image without a parent.
  const TVMMountFiles files = VM.GetFiles(dir, TVMType::vtParallels);
  std::string listed;
  for (const TVMMountFile& f : files) listed += f.Path + "\n";
  ASSERT_EQ(files.size(), 3u) << listed;
  TDateTime base = 0;
  ASSERT_TRUE(TryEncodeDateTime(2012, 5, 15, 12, 34, 56, 0, base));
  const struct {
    std::string Name, UUID, Parent, Snapshot, Desc;
    bool Dated;
  } want[] = {
      {"harddisk.hdd.0.{5fbaabe3-6958-40ff-92a7-860e329aab41}.hds", "{5fbaabe3-6958-40ff-92a7-860e329aab41}", "",
       "Base", "fresh", true},
      {"harddisk.hdd.1.{aaaaaaaa-0000-0000-0000-000000000001}.hds", "{aaaaaaaa-0000-0000-0000-000000000001}",
       "harddisk.hdd.0.{5fbaabe3-6958-40ff-92a7-860e329aab41}.hds", "", "", false},
      {"loose.hds", "", "", "", "", false},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    const TVMMountFile& f = files[i];
    EXPECT_EQ(f.Path, bundle + "/" + want[i].Name) << i;
    EXPECT_EQ(f.UUID, want[i].UUID) << i;
    EXPECT_EQ(f.ParentPath, want[i].Parent.empty() ? "" : bundle + "/" + want[i].Parent) << i;
    // ParentNumber must point at the same file that ParentPath names.
    EXPECT_EQ(f.ParentNumber >= 0 ? files[static_cast<size_t>(f.ParentNumber)].Path : "", f.ParentPath) << i;
    EXPECT_EQ(f.SnapshotName, want[i].Snapshot) << i;
    EXPECT_EQ(f.SnapshotDesc, want[i].Desc) << i;
    // The plain DateTime is taken as local time with no zone shift, so it equals `base` as
    // encoded. Undated entries only need to differ from it.
    if (want[i].Dated) EXPECT_DOUBLE_EQ(f.Date, base) << i;
    else EXPECT_NE(f.Date, base) << i;
  }
  // The size is the descriptor's Disk_size: 196608 sectors × 512 bytes = 96 MiB.
  EXPECT_EQ(files[0].Size, 96u << 20);
}

TEST(ParallelsFolderTest, GuidsAndDates) {
  // An empty string and the unbraced all-zero GUID both give "". A braced all-zero GUID and any
  // other text come back unchanged.
  EXPECT_EQ(parallels::GUIDOrEmpty(""), "");
  EXPECT_EQ(parallels::GUIDOrEmpty("00000000-0000-0000-0000-000000000000"), "");
  EXPECT_EQ(parallels::GUIDOrEmpty("{00000000-0000-0000-0000-000000000000}"), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(parallels::GUIDOrEmpty("{a}"), "{a}");
  const struct {
    const char* Text;
    bool Ok;
  } dates[] = {{"2012-05-15 12:34:56", true}, {"2012-05-15 12:34", true},  {"2012-02-30 12:34:56", false},
               {"2012-05-15T12:34:56", false}, {"15.05.2012 12:34", false}, {"2012-05-15 12:34:56 ", false}};
  for (const auto& d : dates) {
    TDateTime t = 0;
    EXPECT_EQ(vmxml::PlainDateTime(d.Text, t), d.Ok) << d.Text;
  }
}
