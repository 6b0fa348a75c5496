// The ext journal pass over a 128 MiB journal full of transactions, beside debugfs's `logdump -a -O` (which
// walks the same descriptor blocks). The volume is made here with mke2fs (4 KiB blocks, a journal of 32,768
// blocks, 2,000 empty files that the analysis lists as zeroed files), and its journal is then written over
// with transactions of 250 copies of inode-table blocks each, every inode slot a regular file with a size and
// an extent: the pass reads all 32,767 blocks and looks at every copy.
//   BM_ExtJournalPass      the pass alone (no zeroed files: every copy is decoded, none is applied)
//   BM_ExtAnalyseJournal   the whole analysis, whose last band is the pass applying copies to the zeroed files
// Needs mke2fs and debugfs; the image lives in a temporary folder for the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/unix/ext.h"
#include "engine/unix/ext_journal.h"

namespace {

namespace fs = std::filesystem;

// Journal offsets are counted in blocks of this size, so it must match the -b 4096 given to
// mke2fs, which also makes the 128 MiB journal 32,768 blocks.
constexpr uint32_t kBlock = 4096;
// Each transaction takes 252 journal blocks: one descriptor, these copies and one commit.
constexpr int kCopiesPerTransaction = 250;

// Journal fields are big-endian: 0x01020304 becomes the bytes 01 02 03 04 from at onward.
void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Inode fields are little-endian; bytes says how many low bytes of v are stored.
void PutLe(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Each call empties the file list before adding the drive, so a count taken after an analysis
// covers that run alone.
int AddDrive(const std::string& image) {
  Files = TFiles{};
  drivelink::ResetForTests(0);
  CloseDevices();
  CanAnalyse = true;
  PumpEventsHook = nullptr;
  TDriveInfo d;
  d.Drive = image;
  d.DriveTypes.Include(TDriveType::dtMounted);
  const int n = Drives.Add(d, false);
  Drives.GetInfo(&Drives.List[static_cast<size_t>(n)], true, true, false);
  return n;
}

// Path is cleared when making or rewriting the image fails; both benchmarks test it before
// running.
struct BenchImage {
  std::string Dir;
  std::string Path;
  double LogdumpMs = 0;
  BenchImage() {
    // The process id in the folder name keeps two runs at once from sharing an image.
    Dir = (fs::temp_directory_path() / ("kestrova-journal-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(Dir + "/src/empty");
    for (int i = 0; i < 2000; ++i) std::ofstream(Dir + "/src/empty/f" + std::to_string(i) + ".txt");
    Path = Dir + "/journal.img";
    const std::string mk = "mke2fs -q -F -t ext4 -b 4096 -J size=128 -N 16384 -d '" + Dir + "/src' '" + Path +
                           "' 512M >/dev/null 2>&1";
    // A failed mke2fs leaves Path empty and skips the journal rewrite and the debugfs run.
    if (std::system(mk.c_str()) != 0) {
      Path.clear();
      return;
    }
    WriteJournal();
    // Only the debugfs run is timed, after the journal has been rewritten; LogdumpMs stays 0 if it
    // fails.
    const auto start = std::chrono::steady_clock::now();
    const std::string logdump = "debugfs -R 'logdump -a -O' '" + Path + "' >/dev/null 2>&1";
    if (std::system(logdump.c_str()) == 0)
      LogdumpMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  ~BenchImage() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing at program exit.
    fs::remove_all(Dir, ec);
  }

  // The engine itself reads the journal inode to find where its blocks lie; the new blocks are
  // built in memory and then written over those places.
  void WriteJournal() {
    const int n = AddDrive(Path);
    TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    TExtX::TAnalyzedInode journal;
    if (!ExtXReader.ReadInode(&d, d.ExtXInfo.Journal.Inode, journal)) {
      Path.clear();
      return;
    }
    const int64_t tableStart = d.ExtXInfo.Groups[0].InodesLocation;
    const int64_t groups = std::min<int64_t>(d.ExtXInfo.FlexibleBlockGroupsSize,
                                             static_cast<int64_t>(d.ExtXInfo.Groups.size()));
    // For example, 4,096 inodes per group, 4 groups and 256-byte inodes give 4096 * 4 * 256 / 4096
    // = 1,024 table blocks.
    const int64_t tableBlocks = int64_t{d.ExtXInfo.InodesPerGroup} * groups * d.ExtXInfo.InodeSize / kBlock;
    const uint16_t inodeSize = d.ExtXInfo.InodeSize;
    const int64_t blocks = journal.Size / kBlock;
    std::vector<std::vector<uint8_t>> out;
    std::vector<uint8_t> sb(kBlock, 0);
    PutBe32(sb, 0, ext::jbd2::kMagic);
    PutBe32(sb, 4, ext::jbd2::kSuperblockV2);
    PutBe32(sb, 12, kBlock);
    PutBe32(sb, 16, static_cast<uint32_t>(blocks));
    // With checksum v3 every tag is 16 bytes long, which is why the tag offset below steps by 16.
    PutBe32(sb, 40, ext::jbd2::kIncompat64Bit | ext::jbd2::kIncompatCsumV3);
    out.push_back(sb);
    int64_t next = 0;  // next inode-table block to copy
    // A transaction is added only while all 252 of its blocks still fit: from 1 block and 32,768
    // in all, 130 transactions fit, ending at block 32,761.
    while (static_cast<int64_t>(out.size()) + kCopiesPerTransaction + 2 <= blocks) {
      std::vector<uint8_t> desc(kBlock, 0);
      PutBe32(desc, 0, ext::jbd2::kMagic);
      PutBe32(desc, 4, ext::jbd2::kDescriptorBlock);
      size_t at = ext::jbd2::kHeaderSize;
      std::vector<int64_t> targets;
      for (int i = 0; i < kCopiesPerTransaction; ++i) {
        // Targets wrap around the table, so the same block is copied in many transactions.
        const int64_t target = tableStart + next++ % tableBlocks;
        targets.push_back(target);
        PutBe32(desc, at, static_cast<uint32_t>(target));
        // Only the first tag is followed by the UUID; later tags mark it as the same, and the last
        // tag ends the descriptor's list.
        uint32_t flags = i == 0 ? 0 : ext::jbd2::kFlagSameUuid;
        if (i + 1 == kCopiesPerTransaction) flags |= ext::jbd2::kFlagLastTag;
        PutBe32(desc, at + 4, flags);
        at += 16 + (i == 0 ? ext::jbd2::kUuidSize : 0);
      }
      out.push_back(desc);
      for (size_t t = 0; t < targets.size(); ++t) {
        std::vector<uint8_t> copy(kBlock, 0);
        // Every slot of the copied block is filled, e.g. 16 slots of 256 bytes each.
        for (size_t slot = 0; slot < kBlock / inodeSize; ++slot) {
          const size_t o = slot * inodeSize;
          PutLe(copy, o, 0x81A4, 2);
          // The value cycles with out.size(): the first copy, written when out holds 2 blocks,
          // gets 4096 * 3 = 12,288.
          PutLe(copy, o + 4, 4096 * (1 + out.size() % 3), 4);
          PutLe(copy, o + 32, 0x80000, 4);
          PutLe(copy, o + 40, 0xF30A, 2);
          PutLe(copy, o + 42, 1, 2);
          PutLe(copy, o + 44, 4, 2);
          PutLe(copy, o + 56, 3, 2);
          // Spreads values from 100,000 to 119,999 over slots and copies; slot 0 of the first copy
          // gets 100,014.
          PutLe(copy, o + 60, 100000 + (out.size() * 7 + slot) % 20000, 4);
        }
        out.push_back(copy);
      }
      std::vector<uint8_t> commit(kBlock, 0);
      PutBe32(commit, 0, ext::jbd2::kMagic);
      PutBe32(commit, 4, 2);
      out.push_back(commit);
    }
    // Opening with in and out rewrites the image in place without truncating it.
    std::fstream f(Path, std::ios::in | std::ios::out | std::ios::binary);
    int64_t logical = 0;
    // Logical journal blocks are mapped onto the inode's runs in order; journal blocks past out
    // keep what mke2fs wrote.
    for (const auto& run : journal.DataBlocks)
      for (int64_t b = 0; b < run.Count && logical < static_cast<int64_t>(out.size()); ++b, ++logical) {
        f.seekp(static_cast<std::streamoff>((run.Start + b) * kBlock));
        f.write(reinterpret_cast<const char*>(out[static_cast<size_t>(logical)].data()), kBlock);
      }
  }
};

BenchImage& Image() {
  // Made on first use, shared by both benchmarks and removed at program exit.
  static BenchImage image;
  return image;
}

void BM_ExtJournalPass(benchmark::State& state) {
  if (Image().Path.empty()) {
    state.SkipWithError("mke2fs failed");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    // The drive is set up again outside the timing, so only the journal pass is measured.
    state.PauseTiming();
    const int n = AddDrive(Image().Path);
    state.ResumeTiming();
    ExtXReader.AnalyseJournal(n, true);
    bytes += Drives.List[static_cast<size_t>(n)].ExtXInfo.Journal.Size;
  }
  state.SetBytesProcessed(bytes);
  state.counters["logdump_ms"] = Image().LogdumpMs;
}
BENCHMARK(BM_ExtJournalPass)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtAnalyseJournal(benchmark::State& state) {
  if (Image().Path.empty()) {
    state.SkipWithError("mke2fs failed");
    return;
  }
  int64_t restored = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int n = AddDrive(Image().Path);
    state.ResumeTiming();
    ExtXReader.AnalyseSystem(n);
    // Reset on each run, so the counter shows the files the last analysis took from the journal.
    restored = 0;
    for (const TFile& f : Files.List) restored += f.FileInfo.JournalPosition > 0 ? 1 : 0;
  }
  state.counters["restored"] = static_cast<double>(restored);
}
BENCHMARK(BM_ExtAnalyseJournal)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
