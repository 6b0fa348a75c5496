// The image writer against dd: whole images and regions equal `dd skip=S count=N`, a cut copy resumed
// equals the full one, unreadable blocks become zeros without moving later sectors, every write is
// checked, and the target is never a link, a device or the image being read.
#include "output/image_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "tests/support/commands.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using testsupport::ShellQuote;

namespace {

// Sizes the buffer from file_size and returns an empty string when that query fails, as for a
// missing file; resizing to gcount keeps only the bytes actually read if the file shrank in
// between.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  std::string data(static_cast<size_t>(fs::file_size(path, ec)), '\0');
  if (ec) return std::string();
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

// Truncates first, so the cut, ragged and stale copies built by the tests hold exactly the bytes
// given and nothing left from an earlier run.
void WriteWhole(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// What dd makes of the same region: the oracle every image is compared with.
std::string DdRegion(const std::string& image, int64_t first, int64_t count, const std::string& out) {
  // With bs=512, skip and count are in sectors, so the output holds sectors first to
  // first+count-1; count=0 yields an empty file. A nonzero exit status is recorded as a failure
  // without stopping the test.
  const auto r = testsupport::RunCommand("dd if=" + ShellQuote(image) + " of=" + ShellQuote(out) +
                                         " bs=512 skip=" + std::to_string(first) + " count=" + std::to_string(count) +
                                         " status=none");
  EXPECT_EQ(r.Status, 0);
  return ReadWhole(out);
}

class ImageWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs in both SetUp and TearDown, so each test begins from the same engine state before the
    // fixture drive is added.
    testsupport::ResetReaderEngine();
    image_ = testsupport::FixtureImage("partitions/mbr.img");
    ASSERT_FALSE(image_.empty());
    dir_ = testsupport::TempDir("image-writer");
    drive_ = AddDrive(image_, "Disk 1 (mbr.img)");
  }
  void TearDown() override { testsupport::ResetReaderEngine(); }

  // Describes a whole file as a drive of 512-byte sectors. SectorsCount is the file size divided
  // by 512, rounded down, so a trailing partial sector is not counted. The return value is the
  // index of the new last entry in Drives.List; callers may then change FirstSector or
  // SectorsCount through that index.
  int AddDrive(const std::string& path, const std::string& caption) {
    TDriveInfo d;
    TDrives::ClearInfo(d);
    d.Drive = path;
    d.Caption = caption;
    d.BytesPerSector = 512;
    d.SectorsCount = static_cast<int64_t>(fs::file_size(path)) / 512;
    Drives.List.push_back(d);
    return Drives.Count() - 1;
  }
  int64_t Sectors() const { return Drives.List[static_cast<size_t>(drive_)].SectorsCount; }
  std::string Out(const std::string& name) const { return dir_ + "/" + name; }

  std::string image_, dir_;
  int drive_ = -1;
};

TEST_F(ImageWriter, WholeImagesAndRegionsEqualDd) {
  struct Case {
    const char* Label;
    int64_t First, Count;
  };
  // A negative First stands for the last sector and a negative Count for the whole disk; both are
  // resolved against Sectors() in the loop.
  const Case cases[] = {
      {"whole disk", 0, -1},
      {"600 sectors: blocks of 256, 256 and 88", 2048, 600},
      {"one whole block", 0, 256},
      {"one sector", 77, 1},
      {"the last sector", -1, 1},
      {"nothing", 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const int64_t first = c.First < 0 ? Sectors() - 1 : c.First;
    const int64_t count = c.Count < 0 ? Sectors() : c.Count;
    int blocks = 0;
    TImageWriter w;
    w.OnBlock = [&](int64_t) { ++blocks; };
    const TImageWriteResult r = w.Write({drive_, first, count}, Out("region.dsk"), false);
    EXPECT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Written, count);
    EXPECT_EQ(r.Unreadable, 0);
    // OnBlock fires once per block of up to 256 sectors, so 600 sectors give 3 calls, 1 sector
    // gives 1, and 0 gives none.
    EXPECT_EQ(blocks, (count + 255) / 256);
    // The "nothing" case expects a file of size 0, not an error and not a missing file.
    EXPECT_EQ(fs::file_size(Out("region.dsk")), static_cast<uintmax_t>(count * 512));
    EXPECT_TRUE(ReadWhole(Out("region.dsk")) == DdRegion(image_, first, count, Out("dd.bin")));
  }
}

TEST_F(ImageWriter, ACutCopyResumedEqualsTheFullOneWithoutReadingItsStartAgain) {
  const TSaveDiskImage whole{drive_, 0, Sectors()};
  TImageWriter w;
  ASSERT_TRUE(w.Write(whole, Out("full.dsk"), false).Ok);
  const std::string full = ReadWhole(Out("full.dsk"));
  // The cut copy keeps the first 1000 sectors, that is 512000 bytes.
  WriteWhole(Out("cut.dsk"), full.substr(0, 1000 * 512));
  ASSERT_TRUE(w.CanResume(whole, Out("cut.dsk")));

  int64_t lowest = INT64_MAX;
  TImageWriter resumer;
  // This Reader records the lowest region sector requested. Region sectors are relative to the
  // drive, so FirstSector is added before the real read.
  resumer.Reader = [&](int64_t sector, int64_t count, void* buffer) {
    lowest = std::min(lowest, sector);
    TDriveInfo& d = Drives.List[static_cast<size_t>(drive_)];
    return ReadSectors(&d, d.FirstSector + sector, count, buffer);
  };
  const TImageWriteResult r = resumer.Write(whole, Out("cut.dsk"), true);
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Skipped, 1000);
  EXPECT_EQ(r.Written, Sectors() - 1000);
  // A lowest request of 1000 shows that resume did not read the 1000 sectors already present
  // again.
  EXPECT_EQ(lowest, 1000);
  EXPECT_TRUE(ReadWhole(Out("cut.dsk")) == full);

  // A copy with half a sector past its last whole one: that half is written again.
  WriteWhole(Out("ragged.dsk"), full.substr(0, 1000 * 512 + 100) + std::string(100, 'x'));
  // The file holds 1000 whole sectors, then 100 matching bytes and 100 'x' bytes. Resume must
  // continue from sector 1000 and overwrite the 'x' bytes.
  ASSERT_TRUE(w.CanResume(whole, Out("ragged.dsk")));
  EXPECT_TRUE(w.Write(whole, Out("ragged.dsk"), true).Ok);
  EXPECT_TRUE(ReadWhole(Out("ragged.dsk")) == full);
}

TEST_F(ImageWriter, ResumeIsOfferedOnlyForAMatchingPartialCopy) {
  const TSaveDiskImage region{drive_, 100, 600};
  // The reference is 600 sectors starting at sector 100; each partial copy below is cut from it.
  const std::string ref = DdRegion(image_, 100, 600, Out("dd.bin"));
  std::string lastDiffers = ref.substr(0, 300 * 512);
  // Byte 7 of sector 299 is changed, so only the last whole sector of a 300-sector copy differs.
  lastDiffers[299 * 512 + 7] ^= 0x5A;
  std::string firstDiffers = ref.substr(0, 300 * 512);
  firstDiffers[3] ^= 0x5A;
  struct Case {
    const char* Label;
    std::string Content;
    bool Resumable;
  };
  // Resume is accepted only for at least one whole sector and fewer sectors than the region. A
  // change in the first or the last whole sector rejects it.
  const Case cases[] = {
      {"300 matching sectors", ref.substr(0, 300 * 512), true},
      {"one matching sector", ref.substr(0, 512), true},
      {"the full size", ref, false},
      {"longer than the image", ref + std::string(512, '\0'), false},
      {"under one sector", ref.substr(0, 511), false},
      {"empty", "", false},
      {"last whole sector differs", lastDiffers, false},
      {"first sector differs", firstDiffers, false},
  };
  TImageWriter w;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    WriteWhole(Out("old.dsk"), c.Content);
    EXPECT_EQ(w.CanResume(region, Out("old.dsk")), c.Resumable);
  }
  EXPECT_FALSE(w.CanResume(region, Out("missing.dsk")));
  // The link is made before its target is rewritten as a matching 300-sector copy, so only the
  // link itself can cause the refusal.
  fs::create_symlink(Out("old.dsk"), Out("link.dsk"));
  WriteWhole(Out("old.dsk"), ref.substr(0, 300 * 512));
  EXPECT_FALSE(w.CanResume(region, Out("link.dsk")));
}

TEST_F(ImageWriter, UnreadableSectorsBecomeZerosAndNothingLaterMoves) {
  const TSaveDiskImage region{drive_, 0, 1000};
  const std::string ref = DdRegion(image_, 0, 1000, Out("dd.bin"));
  // The second block fails as a whole and sectors 300 to 309 fail even alone; the third block reads short
  // (half of it), its tail is read again sector by sector and comes back.
  std::set<int64_t> bad;
  // These sectors fail even when read one at a time, so they alone should end up counted as
  // unreadable.
  for (int64_t s = 300; s < 310; ++s) bad.insert(s);
  TImageWriter w;
  // Blocks start at 0, 256, 512 and 768, the last covering 232 sectors. The block at 256 fails as
  // a whole; the block at 512 returns only 128 sectors. The buffer is filled with 0xEE first, so
  // any unread tail written to the image would show up as 0xEE rather than data or zeros.
  w.Reader = [&](int64_t sector, int64_t count, void* buffer) -> uint32_t {
    TDriveInfo& d = Drives.List[static_cast<size_t>(drive_)];
    if (count == 1 && bad.count(sector)) return 0;
    if (count > 1 && sector == 256) return 0;
    const int64_t take = (count > 1 && sector == 512) ? count / 2 : count;
    std::memset(buffer, 0xEE, static_cast<size_t>(count * 512));
    return ReadSectors(&d, d.FirstSector + sector, take, buffer);
  };
  const TImageWriteResult r = w.Write(region, Out("bad.dsk"), false);
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Unreadable, 10);
  std::string expected = ref;
  // Only sectors 300 to 309 become zeros; every other sector keeps its dd offset.
  std::fill(expected.begin() + 300 * 512, expected.begin() + 310 * 512, '\0');
  const std::string got = ReadWhole(Out("bad.dsk"));
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(ImageWriter, APartitionOfAnImageIsCopiedFromItsOwnSectors) {
  // A drive that starts inside its file: region sectors count from the partition's first sector.
  TDriveInfo& p = Drives.List[static_cast<size_t>(AddDrive(image_, "Partition 1"))];
  p.FirstSector = 2048;
  p.SectorsCount = 16384;
  const int partition = Drives.Count() - 1;
  // The cases cover the partition's start, its last 300 sectors and a middle run; dd reads them at
  // 2048 plus first.
  for (const auto& [first, count] : {std::pair<int64_t, int64_t>{0, 600}, {16384 - 300, 300}, {1000, 2000}}) {
    SCOPED_TRACE(first);
    TImageWriter w;
    const TImageWriteResult r = w.Write({partition, first, count}, Out("part.dsk"), false);
    EXPECT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Unreadable, 0);
    EXPECT_TRUE(ReadWhole(Out("part.dsk")) == DdRegion(image_, 2048 + first, count, Out("dd.bin")));
  }
}

TEST_F(ImageWriter, AnImageFileShorterThanItsDriveEndsInZerosAtTheirOffsets) {
  // The drive claims 1,500 sectors; its file holds 1,000 and a part of one more. The block that reads
  // short is written again through the sector-by-sector path: the partial sector and everything after
  // it are zeros, counted as unreadable, and the file has the drive's full size.
  const std::string source = ReadWhole(image_).substr(0, 1000 * 512 + 100);
  WriteWhole(Out("short.img"), source);
  const int drive = AddDrive(Out("short.img"), "Short");
  Drives.List[static_cast<size_t>(drive)].SectorsCount = 1500;
  int blocks = 0;
  TImageWriter w;
  w.OnBlock = [&](int64_t) { ++blocks; };
  const TImageWriteResult r = w.Write({drive, 0, 1500}, Out("short.dsk"), false);
  EXPECT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Written, 1500);
  EXPECT_EQ(r.Unreadable, 500);
  EXPECT_EQ(blocks, 6);
  std::string expected = source.substr(0, 1000 * 512);
  expected.append(500 * 512, '\0');
  const std::string got = ReadWhole(Out("short.dsk"));
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(ImageWriter, AStopEndsTheImageAfterItsBlockAndTheCopyResumes) {
  const TSaveDiskImage region{drive_, 0, 1000};
  TImageWriter w;
  // Aborted always returns true, yet one block of 256 sectors is written before the stop takes
  // effect, and that block is what the resume continues from.
  w.Aborted = [] { return true; };
  const TImageWriteResult r = w.Write(region, Out("stopped.dsk"), false);
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(fs::file_size(Out("stopped.dsk")), 256u * 512u);
  TImageWriter again;
  ASSERT_TRUE(again.CanResume(region, Out("stopped.dsk")));
  EXPECT_TRUE(again.Write(region, Out("stopped.dsk"), true).Ok);
  EXPECT_TRUE(ReadWhole(Out("stopped.dsk")) == DdRegion(image_, 0, 1000, Out("dd.bin")));
}

TEST_F(ImageWriter, AFailedWriteIsReported) {
  // The file-size limit makes the second block's write fail with EFBIG, as a full target would.
  struct sigaction ignore{}, old{};
  // With SIGXFSZ ignored, going over RLIMIT_FSIZE makes write fail with EFBIG instead of killing
  // the process. A limit of 256*512+1000 bytes lets the first 131072-byte block through and makes
  // the second one fail.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 256 * 512 + 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  TImageWriter w;
  const TImageWriteResult r = w.Write({drive_, 0, 1000}, Out("full.dsk"), false);
  // The limit and the handler are restored before the checks, so the rest of the test run writes
  // without them.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_FALSE(r.Ok);
  // Stopped false tells a failed write apart from a user stop.
  EXPECT_FALSE(r.Stopped);
  EXPECT_FALSE(r.Error.empty());
}

TEST_F(ImageWriter, TheTargetIsNeverALinkADeviceOrTheImageRead) {
  // The snapshot is taken so the test can show that refusing the image as a target left it
  // unchanged.
  const std::string before = ReadWhole(image_);
  WriteWhole(Out("victim"), "keep");
  fs::create_symlink(Out("victim"), Out("link.dsk"));
  // A FIFO, a character device and the source image itself must all be refused, just like the
  // symlink.
  ASSERT_EQ(::mkfifo(Out("pipe.dsk").c_str(), 0600), 0);
  TImageWriter w;
  const TSaveDiskImage region{drive_, 0, 10};
  EXPECT_FALSE(w.Write(region, Out("link.dsk"), false).Ok);
  EXPECT_EQ(ReadWhole(Out("victim")), "keep");
  EXPECT_FALSE(w.Write(region, Out("pipe.dsk"), false).Ok);
  EXPECT_FALSE(w.Write(region, "/dev/null", false).Ok);
  EXPECT_FALSE(w.Write(region, image_, false).Ok);
  EXPECT_TRUE(ReadWhole(image_) == before);
  // A region that is not one: a wrong drive, negative numbers.
  EXPECT_FALSE(w.Write({99, 0, 1}, Out("x.dsk"), false).Ok);
  EXPECT_FALSE(w.Write({drive_, -1, 1}, Out("x.dsk"), false).Ok);
  EXPECT_FALSE(w.Write({drive_, 0, -5}, Out("x.dsk"), false).Ok);
}

// The run into a folder: default names, collisions answered once or for the rest of the run.
class ImagesToFolder : public ImageWriter {
 protected:
  void SetUp() override {
    ImageWriter::SetUp();
    // A second drive on the same image with the same caption, so both default image names clash.
    second_ = AddDrive(image_, "Disk 1 (mbr.img)");
    // Each question is recorded as name, proposed name and resumable flag. Answers are taken from
    // answers_ in order; once none are left, answer is left unchanged. The typed name is set to
    // the proposed one.
    run_.OnFileExists = [this](const std::string& name, const std::string&, const std::string& newName, bool,
                               bool canResume, TRenameResult& answer, std::string& typed) {
      asked_.push_back(name + " -> " + newName + (canResume ? " resumable" : ""));
      if (answers_.empty()) return;
      answer = answers_.front();
      typed = newName;
      answers_.erase(answers_.begin());
    };
  }
  TImagesToFolder run_;
  std::vector<TRenameResult> answers_;
  std::vector<std::string> asked_;
  int second_ = -1;
};

TEST_F(ImagesToFolder, TwoDrivesOfOneCaptionGiveANumberedSecondImage) {
  answers_ = {TRenameResult::rrRename};
  EXPECT_TRUE(run_.Run({{drive_, 0, 600}, {second_, 100, 600}}, true, dir_ + "/out"));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "Disk 1 (mbr.img).dsk -> Disk 1 (mbr.img) (2).dsk");
  EXPECT_TRUE(ReadWhole(dir_ + "/out/Disk 1 (mbr.img).dsk") == DdRegion(image_, 0, 600, Out("a")));
  EXPECT_TRUE(ReadWhole(dir_ + "/out/Disk 1 (mbr.img) (2).dsk") == DdRegion(image_, 100, 600, Out("b")));
}

TEST_F(ImagesToFolder, AllAnswersDecideTheLaterImagesOfTheRun) {
  const std::string folder = dir_ + "/all";
  fs::create_directories(folder);
  const std::string name = folder + "/Disk 1 (mbr.img).dsk";
  const std::string region = DdRegion(image_, 0, 600, Out("ref"));
  // Skip All: both images collide, one question, nothing touched.
  WriteWhole(name, "old");
  // Both images collide with the existing file, yet Skip All leads to a single question and leaves
  // the old content.
  answers_ = {TRenameResult::rrSkipAll};
  run_.Run({{drive_, 0, 600}, {second_, 0, 600}}, true, folder);
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(ReadWhole(name), "old");
  // Replace All: overwritten without a second question.
  asked_.clear();
  answers_ = {TRenameResult::rrReplaceAll};
  EXPECT_TRUE(run_.Run({{drive_, 0, 600}, {second_, 0, 600}}, true, folder));
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(ReadWhole(name) == region);
  // Resume All on a cut copy continues it; a later image with no file of its own is written afresh.
  asked_.clear();
  // A matching cut copy of 250 sectors; Resume All should skip exactly those sectors.
  WriteWhole(name, region.substr(0, 250 * 512));
  answers_ = {TRenameResult::rrResumeAll};
  EXPECT_TRUE(run_.Run({{drive_, 0, 600}}, true, folder));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_NE(asked_[0].find("resumable"), std::string::npos);
  EXPECT_EQ(run_.Outcomes()[0].Result.Skipped, 250);
  EXPECT_TRUE(ReadWhole(name) == region);
}

TEST_F(ImagesToFolder, OneImageGoesToTheFileNamedAndAPathMustBeAbsolute) {
  // With the folder flag false, the path names the image file itself, and the missing folders
  // deep/er are created.
  EXPECT_TRUE(run_.Run({{drive_, 5, 40}}, false, dir_ + "/deep/er/my.dsk"));
  EXPECT_TRUE(ReadWhole(dir_ + "/deep/er/my.dsk") == DdRegion(image_, 5, 40, Out("r")));
  EXPECT_FALSE(run_.Run({{drive_, 5, 40}}, false, "relative/my.dsk"));
  // The relative-path run counts as one failed image.
  EXPECT_EQ(run_.FailedCount(), 1);
  // A path ending in a slash names no file and is refused.
  EXPECT_FALSE(run_.Run({{drive_, 5, 40}}, false, dir_ + "/"));
  // With FAborted set in advance, the run ends without creating the target file.
  run_.FAborted = true;
  EXPECT_FALSE(run_.Run({{drive_, 5, 40}}, false, dir_ + "/never.dsk"));
  EXPECT_FALSE(fs::exists(dir_ + "/never.dsk"));
}

}  // namespace
