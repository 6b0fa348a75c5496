// The journal decoders on pages and records built here from the on-disk layout: restart pages, page
// update sequences, log records (also across a page boundary), the ranges of images and their replay.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/windows/ntfs_format.h"
#include "engine/windows/ntfs_logfile_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put(Bytes& b, size_t at, uint64_t v, size_t n) {
  if (b.size() < at + n) b.resize(at + n, 0);
  for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t Get(const Bytes& b, size_t at, size_t n) { return ntfs::ReadLE(b.data(), b.size(), at, n); }

// A restart page: signature, log page size at +20, restart area at +48 with the file size (+24) and the
// page data offset (+38).
Bytes RestartPage(const char* signature, uint64_t logPageSize, uint64_t fileSize, uint64_t dataOffset) {
  Bytes b(4096, 0);
  std::memcpy(b.data(), signature, 4);
  Put(b, 16, 4096, 4);
  Put(b, 20, logPageSize, 4);
  Put(b, 24, 48, 2);
  Put(b, 48 + 24, fileSize, 8);
  Put(b, 48 + 38, dataOffset, 2);
  return b;
}

struct RecordSpec {
  int64_t Lsn = 10;
  uint16_t Redo = 7;
  uint16_t Undo = 7;
  Bytes RedoData = {1, 2, 3, 4, 5, 6, 7, 8};
  uint16_t RecordOffset = 0x38;
  uint16_t AttrOffset = 0x18;
  uint16_t ClusterIndex = 2;
  uint32_t Vcn = 16;
  uint32_t Lcn = 20;
};

// A client log record as the journal holds it (redo data at +88, no undo data).
Bytes LogRecord(const RecordSpec& s) {
  const size_t client = 40 + (s.RedoData.size() + 7) / 8 * 8;
  Bytes b(48 + client, 0);
  Put(b, 0, static_cast<uint64_t>(s.Lsn), 8);
  Put(b, 8, static_cast<uint64_t>(s.Lsn - 1), 8);
  Put(b, 16, static_cast<uint64_t>(s.Lsn - 1), 8);
  Put(b, 24, client, 4);
  Put(b, 32, 1, 4);
  Put(b, 48, s.Redo, 2);
  Put(b, 50, s.Undo, 2);
  Put(b, 52, 0x28, 2);
  Put(b, 54, s.RedoData.size(), 2);
  Put(b, 64, s.RecordOffset, 2);
  Put(b, 66, s.AttrOffset, 2);
  Put(b, 68, s.ClusterIndex, 2);
  Put(b, 72, s.Vcn, 4);
  Put(b, 80, s.Lcn, 4);
  std::copy(s.RedoData.begin(), s.RedoData.end(), b.begin() + 88);
  return b;
}

TNTFSLogInfo Defaults() {
  return {ntfs::kDefaultLogFileSize, ntfs::kDefaultLogPageSize, ntfs::kDefaultLogPageDataOffset};
}

TEST(NTFSLogFormat, RestartPageParameters) {
  struct Case {
    const char* Name;
    Bytes Page;
    size_t Size;  // bytes of the buffer given (the page is cut to it)
    bool Ok;
    int64_t FileSize;
    uint32_t PageSize;
    uint16_t DataOffset;
  };
  const Case cases[] = {
      {"4096 taken", RestartPage("RSTR", 4096, 0x400000, 64), 4096, true, 0x400000, 4096, 64},
      {"8192 taken", RestartPage("RSTR", 8192, 0x400000, 64), 4096, true, 0x400000, 8192, 64},
      {"1000 keeps 4096", RestartPage("RSTR", 1000, 0x400000, 64), 4096, true, 0x400000, 4096, 64},
      {"2^31 keeps 4096", RestartPage("RSTR", uint64_t{1} << 31, 0x400000, 64), 4096, true, 0x400000, 4096, 64},
      {"256 keeps 4096", RestartPage("RSTR", 256, 0x400000, 64), 4096, true, 0x400000, 4096, 64},
      {"65536 taken", RestartPage("RSTR", 65536, 0x400000, 64), 4096, true, 0x400000, 65536, 64},
      {"131072 keeps 4096", RestartPage("RSTR", 131072, 0x400000, 64), 4096, true, 0x400000, 4096, 64},
      {"CHKD", RestartPage("CHKD", 4096, 0x400000, 48), 4096, true, 0x400000, 4096, 48},
      {"file size 0 keeps the default", RestartPage("RSTR", 4096, 0, 64), 4096, true, ntfs::kDefaultLogFileSize, 4096, 64},
      {"2^40 bytes claimed", RestartPage("RSTR", 4096, uint64_t{1} << 40, 64), 4096, true, int64_t{1} << 40, 4096, 64},
      {"offset 12 not a multiple of 8", RestartPage("RSTR", 4096, 0x400000, 12), 4096, true, 0x400000, 4096, 64},
      {"offset at the page size", RestartPage("RSTR", 4096, 0x400000, 4096), 4096, true, 0x400000, 4096, 64},
      {"RCRD is no restart page", RestartPage("RCRD", 4096, 0x400000, 64), 4096, false, 0, 0, 0},
      {"0xFF", Bytes(4096, 0xFF), 4096, false, 0, 0, 0},
      {"25 bytes", RestartPage("RSTR", 4096, 0x400000, 64), 25, false, 0, 0, 0},
      {"restart area cut short", RestartPage("RSTR", 4096, 0x400000, 64), 48 + 39, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TNTFSLogInfo info = Defaults();
    const bool ok = ntfs::ParseRestartPage(c.Page.data(), c.Size, 0, info);
    EXPECT_EQ(ok, c.Ok);
    if (!ok) continue;
    EXPECT_EQ(info.FileSize, c.FileSize);
    EXPECT_EQ(info.PageSize, c.PageSize);
    EXPECT_EQ(info.LogPageDataOffset, c.DataOffset);
  }
  // The restart area pointed to beyond the buffer.
  Bytes far = RestartPage("RSTR", 4096, 0x400000, 64);
  Put(far, 24, 0xFFF0, 2);
  TNTFSLogInfo info = Defaults();
  EXPECT_FALSE(ntfs::ParseRestartPage(far.data(), far.size(), 0, info));
}

TEST(NTFSLogFormat, PageFixups) {
  // A record page with update sequence number 7 and the true bytes of each 512-byte stride in its array.
  auto page = [](const char* sig) {
    Bytes p(4096, 0x11);
    std::memcpy(p.data(), sig, 4);
    Put(p, 4, 0x28, 2);
    Put(p, 6, 9, 2);
    Put(p, 0x28, 7, 2);
    for (size_t i = 1; i < 9; ++i) {
      Put(p, 0x28 + 2 * i, 0xA000 + i, 2);
      Put(p, 512 * i - 2, 7, 2);
    }
    return p;
  };
  Bytes p = page("RCRD");
  Put(p, 512 * 3 - 2, 8, 2);  // a torn stride stays as read
  ntfs::ApplyLogPageFixups(p.data(), p.size(), 0, 4096);
  for (size_t i = 1; i < 9; ++i) EXPECT_EQ(Get(p, 512 * i - 2, 2), i == 3 ? 8u : 0xA000u + i) << i;

  Bytes other = page("FILE");
  const Bytes before = other;
  ntfs::ApplyLogPageFixups(other.data(), other.size(), 0, 4096);
  EXPECT_EQ(other, before);

  Bytes outside = page("RSTR");
  Put(outside, 4, 4090, 2);  // the array would leave the page
  const Bytes unchanged = outside;
  ntfs::ApplyLogPageFixups(outside.data(), outside.size(), 0, 4096);
  EXPECT_EQ(outside, unchanged);
}

TEST(NTFSLogFormat, RecordChecks) {
  const TNTFSLogInfo info = Defaults();
  struct Case {
    const char* Name;
    std::function<void(RecordSpec&, Bytes&)> Change;
    bool Ok;
  };
  const Case cases[] = {
      {"valid (7,7)", [](RecordSpec&, Bytes&) {}, true},
      {"(2,0)", [](RecordSpec& s, Bytes&) { s.Redo = 2, s.Undo = 0; }, true},
      {"(5,6)", [](RecordSpec& s, Bytes&) { s.Redo = 5, s.Undo = 6; }, true},
      {"(9,9)", [](RecordSpec& s, Bytes&) { s.Redo = 9, s.Undo = 9; }, true},
      {"(11,11)", [](RecordSpec& s, Bytes&) { s.Redo = 11, s.Undo = 11; }, true},
      {"(7,8) is not kept", [](RecordSpec& s, Bytes&) { s.Undo = 8; }, false},
      {"(6,5) is not kept", [](RecordSpec& s, Bytes&) { s.Redo = 6, s.Undo = 5; }, false},
      {"target VCN 0", [](RecordSpec& s, Bytes&) { s.Vcn = 0; }, false},
      {"target LCN 0", [](RecordSpec& s, Bytes&) { s.Lcn = 0; }, false},
      {"record type 2", [](RecordSpec&, Bytes& b) { Put(b, 32, 2, 4); }, false},
      {"reserved bytes set", [](RecordSpec&, Bytes& b) { b[44] = 1; }, false},
      {"redo offset 0x30", [](RecordSpec&, Bytes& b) { Put(b, 52, 0x30, 2); }, false},
      {"VCN above 32 bits", [](RecordSpec&, Bytes& b) { b[77] = 1; }, false},
      {"LCN above 32 bits", [](RecordSpec&, Bytes& b) { b[87] = 1; }, false},
      {"previous LSN differs from undo-next", [](RecordSpec&, Bytes& b) { Put(b, 16, 3, 8); }, false},
      {"previous LSN 0", [](RecordSpec& s, Bytes&) { s.Lsn = 1; }, false},
      {"redo past the record", [](RecordSpec&, Bytes& b) { Put(b, 54, 200, 2); }, false},
      {"longer than a file record + 88", [](RecordSpec&, Bytes& b) { Put(b, 24, 1024 + 41, 4); b.resize(2000); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each change runs first for its effect on the record fields (bytes go to a scratch copy), then on the bytes.
    RecordSpec s;
    Bytes scratch(2000, 0);
    c.Change(s, scratch);
    Bytes b = LogRecord(s);
    c.Change(s, b);
    b.resize(std::max<size_t>(b.size(), 200), 0);
    ntfs::TLogRecord r;
    bool needMore = true;
    EXPECT_EQ(ntfs::ParseLogRecord(b, 0, 2 * 4096 + 64, info, 1024, r, needMore), c.Ok);
    EXPECT_FALSE(needMore);
    if (!c.Ok) continue;
    EXPECT_EQ(r.FilePos, 2 * 4096 + 64);
    EXPECT_EQ(r.RecordSize, 96);
    EXPECT_EQ(r.LSNNumber, s.Lsn);
    EXPECT_EQ(r.RecordOffset, 0x38);
    EXPECT_EQ(r.AttrOffset, 0x18);
    EXPECT_EQ(r.MFTClusterIndex, 2);
    EXPECT_EQ(r.TargetVCN, 16u);
    EXPECT_EQ(r.TargetLCN, 20u);
    EXPECT_EQ(r.RedoBuf, s.RedoData);
  }
}

TEST(NTFSLogFormat, RecordNeedsMoreAtTheBufferEnd) {
  const TNTFSLogInfo info = Defaults();
  const Bytes whole = LogRecord({});
  ntfs::TLogRecord r;
  bool needMore = false;
  for (size_t cut : {size_t{40}, size_t{87}, whole.size() - 1}) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
    EXPECT_FALSE(ntfs::ParseLogRecord(part, 0, 8192, info, 1024, r, needMore)) << cut;
    EXPECT_TRUE(needMore) << cut;
  }
  EXPECT_TRUE(ntfs::ParseLogRecord(whole, 0, 8192, info, 1024, r, needMore));
}

TEST(NTFSLogFormat, HeaderCrossingAPageIsReadWithoutTheNextPageHeader) {
  const TNTFSLogInfo info = Defaults();
  RecordSpec s;
  s.RedoData = Bytes(24, 0x5A);
  const Bytes rec = LogRecord(s);
  // The journal from page 2 on: the record starts 40 bytes before page 2 ends; page 3 begins with its own
  // 64-byte header, which lies between the record's first 40 bytes and the rest.
  Bytes buf(3 * 4096, 0);
  const size_t start = 4096 - 40;
  std::copy(rec.begin(), rec.begin() + 40, buf.begin() + start);
  std::memcpy(buf.data() + 4096, "RCRD", 4);
  std::fill(buf.begin() + 4096 + 4, buf.begin() + 4096 + 64, 0xEE);
  std::copy(rec.begin() + 40, rec.end(), buf.begin() + 4096 + 64);
  ntfs::TLogRecord r;
  bool needMore = false;
  ASSERT_TRUE(ntfs::ParseLogRecord(buf, start, 2 * 4096 + static_cast<int64_t>(start), info, 1024, r, needMore));
  EXPECT_EQ(r.LSNNumber, s.Lsn);
  EXPECT_EQ(r.RedoBuf, s.RedoData);
  EXPECT_EQ(r.RecordSize, static_cast<int32_t>(rec.size()));
  // The buffer ends inside the next page's header: more is needed.
  const Bytes cut(buf.begin(), buf.begin() + 4096 + 60);
  EXPECT_FALSE(ntfs::ParseLogRecord(cut, start, 2 * 4096 + static_cast<int64_t>(start), info, 1024, r, needMore));
  EXPECT_TRUE(needMore);

  // The buffer search finds it, and goes on after it.
  ntfs::TLogRecords records;
  ntfs::TLogFiles images;
  int64_t p = 0, budget = 1 << 20;
  ntfs::ParseLogRecordsInBuffer(buf, 2, p, info, 1024, records, images, budget);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].FilePos, 2 * 4096 + static_cast<int64_t>(start));
  EXPECT_EQ(records[0].RedoBuf, s.RedoData);
}

TEST(NTFSLogFormat, BufferSearchSortsImagesFromRecordsAndKeepsToItsBudget) {
  const TNTFSLogInfo info = Defaults();
  RecordSpec image;
  image.Redo = 2;
  image.Undo = 0;
  image.RedoData = Bytes(64, 0);
  std::memcpy(image.RedoData.data(), "FILE", 4);
  Bytes buf(4096, 0xFF);
  const Bytes a = LogRecord(image);
  const Bytes b = LogRecord({});
  std::copy(a.begin(), a.end(), buf.begin() + 64);
  std::copy(b.begin(), b.end(), buf.begin() + 64 + static_cast<ptrdiff_t>(a.size()) + 16);
  ntfs::TLogRecords records;
  ntfs::TLogFiles images;
  int64_t p = 0, budget = 1 << 20;
  ntfs::ParseLogRecordsInBuffer(buf, 5, p, info, 1024, records, images, budget);
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(images[0].LogRecord.FilePos, 5 * 4096 + 64);
  EXPECT_EQ(images[0].MaxFilePos, 0);
  EXPECT_EQ(records[0].FilePos, 5 * 4096 + 64 + static_cast<int64_t>(a.size()) + 16);
  EXPECT_GT(p, 4096 - 88 - 8);  // stopped where fewer than a header's bytes are left
  EXPECT_LT(p, 4096);

  // No budget left: the search still ends, keeping nothing.
  records.clear();
  images.clear();
  p = 0;
  budget = 0;
  ntfs::ParseLogRecordsInBuffer(buf, 5, p, info, 1024, records, images, budget);
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(images.empty());
  EXPECT_GT(p, 4096 - 88 - 8);
}

TEST(NTFSLogFormat, SearchTriesAreBoundedPerBuffer) {
  // 2 MiB of zeros: at most 65,537 tries of 8 bytes each.
  TNTFSLogInfo info = Defaults();
  info.PageSize = 65536;
  const Bytes buf(32 * 65536, 0);
  ntfs::TLogRecords records;
  ntfs::TLogFiles images;
  int64_t p = 0, budget = 1 << 20;
  ntfs::ParseLogRecordsInBuffer(buf, 2, p, info, 1024, records, images, budget);
  EXPECT_EQ(p, 8 * int64_t{ntfs::kMaxLogAttemptsPerBuffer});
}

ntfs::TLogFile Image(int64_t pos, uint32_t vcn, uint32_t lcn, int64_t lsn = 100, uint16_t index = 2) {
  ntfs::TLogFile f;
  f.LogRecord.FilePos = pos;
  f.LogRecord.TargetVCN = vcn;
  f.LogRecord.TargetLCN = lcn;
  f.LogRecord.LSNNumber = lsn;
  f.LogRecord.MFTClusterIndex = index;
  f.LogRecord.RedoBuf = Bytes(64, 0);
  return f;
}

TEST(NTFSLogFormat, RangesOfImages) {
  ntfs::TLogFiles images = {Image(1000, 16, 20), Image(5000, 16, 20), Image(3000, 17, 20), Image(9000, 16, 21),
                            Image(7000, 17, 20), Image(8000, 17, 20)};
  ntfs::SetLogFileRanges(images);
  EXPECT_EQ(images[0].MaxFilePos, 5000);  // the next image of its target
  EXPECT_EQ(images[1].MaxFilePos, 1000);  // none later: the first one, the journal being circular
  EXPECT_EQ(images[2].MaxFilePos, 7000);
  EXPECT_EQ(images[3].MaxFilePos, 0);     // the only image of its target
  EXPECT_EQ(images[4].MaxFilePos, 8000);
  EXPECT_EQ(images[5].MaxFilePos, 3000);
}

// An update that writes one byte `value` at offset `at` of the image.
ntfs::TLogRecord Update(int64_t pos, int64_t lsn, size_t at, uint8_t value, uint16_t index = 2) {
  ntfs::TLogRecord r;
  r.FilePos = pos;
  r.LSNNumber = lsn;
  r.RedoOP = 7;
  r.UndoOP = 7;
  r.RecordOffset = static_cast<uint16_t>(at);
  r.TargetVCN = 16;
  r.TargetLCN = 20;
  r.MFTClusterIndex = index;
  r.RedoBuf = {value};
  return r;
}

TEST(NTFSLogFormat, ReplayOfTwoImagesOfOneTarget) {
  // Images at 1000 and 5000; updates before, between and after them, each writing its own byte.
  ntfs::TLogRecords records = {Update(500, 300, 1, 0xA1), Update(800, 301, 2, 0xA2), Update(2000, 101, 3, 0xB1),
                               Update(3000, 90, 4, 0xB2),  // LSN not above the image's: passed over
                               Update(6000, 102, 5, 0xC1), Update(7000, 103, 6, 0xC2)};
  ntfs::TLogFiles images = {Image(1000, 16, 20, 100), Image(5000, 16, 20, 100)};
  ntfs::SetLogFileRanges(images);
  ASSERT_EQ(images[0].MaxFilePos, 5000);
  ASSERT_EQ(images[1].MaxFilePos, 1000);
  const ntfs::TLogReplay replay(records, 1024);
  int steps = 0;
  replay.ReplayLogFileImages(images, [&] { return ++steps > 0; });
  EXPECT_EQ(steps, 2);
  const Bytes& first = images[0].LogRecord.RedoBuf;
  const Bytes& second = images[1].LogRecord.RedoBuf;
  // The first receives only the updates between the two.
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 7), (Bytes{0, 0, 0, 0xB1, 0, 0, 0}));
  // The second receives those after it, then those from the journal's start up to 1000 (with a larger LSN
  // than the last applied).
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 7), (Bytes{0, 0xA1, 0xA2, 0, 0, 0xC1, 0xC2}));
}

TEST(NTFSLogFormat, ReplayEndsAtAnotherClusterIndex) {
  ntfs::TLogRecords records = {Update(2000, 101, 1, 0xB1), Update(2500, 102, 2, 0xB2, 6),  // another record
                               Update(3000, 103, 3, 0xB3)};
  ntfs::TLogFiles images = {Image(1000, 16, 20, 100)};
  ntfs::SetLogFileRanges(images);
  const ntfs::TLogReplay replay(records, 1024);
  replay.ReplayLogFileImages(images, nullptr);
  EXPECT_EQ(Bytes(images[0].LogRecord.RedoBuf.begin(), images[0].LogRecord.RedoBuf.begin() + 4),
            (Bytes{0, 0xB1, 0, 0}));
  // The stop flag ends the replay after the image in hand.
  ntfs::TLogFiles two = {Image(1000, 16, 20, 100), Image(1500, 18, 20, 100)};
  ntfs::TLogRecords none;
  int steps = 0;
  ntfs::TLogReplay(none, 1024).ReplayLogFileImages(two, [&] { return ++steps > 1; });
  EXPECT_EQ(steps, 1);
}

TEST(NTFSLogFormat, RedoDataReplacesBytes) {
  struct Case {
    const char* Name;
    size_t ImageSize;
    uint16_t RecordOffset, AttrOffset;
    Bytes Redo;
    int64_t MaxSize;
    Bytes Expected;
  };
  const Case cases[] = {
      {"inside", 8, 2, 1, {9, 9}, 1024, {0, 1, 2, 9, 9, 5, 6, 7}},
      {"reaching past the end grows the image", 8, 6, 0, {9, 9, 9}, 1024, {0, 1, 2, 3, 4, 5, 9, 9, 9}},
      {"beyond the end: zeros up to it", 4, 6, 0, {9}, 1024, {0, 1, 2, 3, 0, 0, 9}},
      {"never past the record size", 8, 6, 0, {9, 9, 9, 9}, 8, {0, 1, 2, 3, 4, 5, 9, 9}},
      {"at the record size: nothing", 8, 8, 0, {9}, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes image(c.ImageSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    ntfs::TLogRecord r;
    r.RedoOP = 7;
    r.RecordOffset = c.RecordOffset;
    r.AttrOffset = c.AttrOffset;
    r.RedoBuf = c.Redo;
    ntfs::ApplyLogRecord(image, r, c.MaxSize);
    EXPECT_EQ(image, c.Expected);
  }
}

TEST(NTFSLogFormat, SetNewAttributeSizes) {
  // A $DATA attribute at 0x40 of a 0x100-byte image.
  auto image = [](uint32_t type) {
    Bytes b(0x100, 0);
    Put(b, 0x40, type, 4);
    Put(b, 0x40 + 24, 7, 8);
    Put(b, 0x40 + 40, 0x1000, 8);
    Put(b, 0x40 + 48, 0x1000, 8);
    Put(b, 0x40 + 56, 0x1000, 8);
    return b;
  };
  ntfs::TLogRecord r;
  r.RedoOP = 11;
  r.UndoOP = 11;
  r.RecordOffset = 0x40;
  Put(r.RedoBuf, 0, 12288, 8);
  Put(r.RedoBuf, 8, 11111, 8);
  Put(r.RedoBuf, 16, 10000, 8);
  Bytes b = image(ntfs::kData);
  ntfs::ApplyLogRecord(b, r, 1024);
  EXPECT_EQ(b.size(), 0x100u);
  EXPECT_EQ(Get(b, 0x40 + 24, 8), 10000u / 4096);
  EXPECT_EQ(Get(b, 0x40 + 40, 8), 12288u);
  EXPECT_EQ(Get(b, 0x40 + 48, 8), 10000u);
  EXPECT_EQ(Get(b, 0x40 + 56, 8), 10000u);

  struct Refused {
    const char* Name;
    uint32_t Type;
    size_t RedoSize;
    size_t ImageSize;
  };
  for (const Refused& c : {Refused{"not $DATA", 0x30, 24, 0x100}, Refused{"23-byte redo", ntfs::kData, 23, 0x100},
                           Refused{"32-byte redo", ntfs::kData, 32, 0x100},
                           Refused{"image ends before the sizes", ntfs::kData, 24, 0x40 + 63}}) {
    SCOPED_TRACE(c.Name);
    Bytes img = image(c.Type);
    img.resize(c.ImageSize);
    const Bytes before = img;
    ntfs::TLogRecord x = r;
    x.RedoBuf.resize(c.RedoSize);
    ntfs::ApplyLogRecord(img, x, 1024);
    EXPECT_EQ(img, before);
  }
}

}  // namespace
