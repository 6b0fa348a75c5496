// Virtual files against host files: the same 64 MiB read sequentially through a virtual-file cursor (its
// 128 KiB fetches from an in-memory found file) and with pread from a host file in the page cache, and a
// stored tar of the same size listed and extracted by libarchive through the adapter and from the host file.
// Run by hand: ./virtual_files_bench (the host files go to $TMPDIR or /tmp and are removed at the end).
#include <benchmark/benchmark.h>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/adapters/intercept_archive.h"
#include "platform/intercept_files.h"

namespace {

// 64 MiB (64 << 20 = 67,108,864 bytes); every benchmark reports this many bytes per iteration, and
// ExtractAll checks that the tar's members add up to exactly this.
constexpr int64_t kSize = 64 << 20;

// Built once through Data(). It holds the plain bytes and a tar image in memory, writes both to
// host files, and registers both with the intercept layer, so every benchmark reads the same bytes
// either way. The callbacks capture this, so the fixture must stay at one address for as long as
// they can be called.
struct Fixture {
  std::vector<uint8_t> plain, tar;
  std::string plainPath, tarPath, plainName, tarName;

  Fixture() {
    plain.resize(kSize);
    // Each byte depends on its position, so the reads do not all see one repeated value.
    for (int64_t i = 0; i < kSize; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 13 + i / 4093);
    // A stored tar of 16 members of 4 MiB each, written by libarchive into memory.
    tar.resize(kSize + (1 << 20));
    // libarchive stores the number of bytes it wrote into used. The buffer has 1 MiB beyond the 64
    // MiB payload to hold the 16 headers and their padding, and it is trimmed to used at the end.
    size_t used = 0;
    archive* w = archive_write_new();
    archive_write_set_format_pax_restricted(w);
    archive_write_open_memory(w, tar.data(), tar.size(), &used);
    for (int m = 0; m < 16; ++m) {
      archive_entry* e = archive_entry_new();
      archive_entry_set_pathname(e, ("member" + std::to_string(m)).c_str());
      archive_entry_set_size(e, kSize / 16);
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_write_header(w, e);
      // Member m carries its own 4 MiB slice of plain; member 3, for example, is bytes 12 MiB to
      // 16 MiB. Together the 16 members hold all 64 MiB.
      archive_write_data(w, plain.data() + m * (kSize / 16), kSize / 16);
      archive_entry_free(e);
    }
    archive_write_close(w);
    archive_write_free(w);
    tar.resize(used);
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp ? tmp : "/tmp";
    plainPath = dir + "/kestrova-vf-bench.bin";
    tarPath = dir + "/kestrova-vf-bench.tar";
    std::ofstream(plainPath, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()), kSize);
    std::ofstream(tarPath, std::ios::binary).write(reinterpret_cast<const char*>(tar.data()),
                                                    static_cast<std::streamsize>(tar.size()));
    // The first callback is true for any number other than 0 and 1. The second gives the size of
    // image 0 (plain) or image 1 (tar). The third copies [start, start + size) clipped to the
    // image's end; with n = 0, start = 64 MiB − 100 and size = 128 KiB, it copies 100 bytes.
    SetInterceptSource({[](int n) { return n < 0 || n > 1; },
                        [this](int n) { return static_cast<int64_t>(n == 0 ? plain.size() : tar.size()); },
                        [this](std::vector<uint8_t>& out, int n, int64_t start, int64_t size) {
                          const std::vector<uint8_t>& src = n == 0 ? plain : tar;
                          out.clear();
                          // A start at or past the end leaves out empty, which is how a reader
                          // sees end of file.
                          if (start >= static_cast<int64_t>(src.size())) return;
                          const int64_t end = std::min<int64_t>(start + size, static_cast<int64_t>(src.size()));
                          out.assign(src.begin() + start, src.begin() + end);
                        }});
    AddInterceptFile(0, plainName);
    AddInterceptFile(1, tarName);
  }
  // Runs at static destruction, after all benchmarks, and removes both host files.
  ~Fixture() {
    std::remove(plainPath.c_str());
    std::remove(tarPath.c_str());
  }
};

// A function-local static: the fixture is built on the first call and shared by every later call.
Fixture& Data() {
  static Fixture f;
  return f;
}

void BM_CursorRead(benchmark::State& state) {
  Data();  // built before the clock runs
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // A fresh cursor is opened each iteration, so every pass reads from offset 0 until Read
    // returns 0 or less.
    auto c = TInterceptCursor::Open(Data().plainName);
    int64_t total = 0, got;
    while ((got = c->Read(buf.data(), static_cast<int64_t>(buf.size()))) > 0) total += got;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
// The argument is the caller's buffer size per Read or pread call: 64 KiB or 1 MiB.
BENCHMARK(BM_CursorRead)->Arg(64 << 10)->Arg(1 << 20);

void BM_HostPread(benchmark::State& state) {
  std::vector<uint8_t> buf(static_cast<size_t>(state.range(0)));
  // The descriptor is opened once, outside the timed loop.
  const int fd = open(Data().plainPath.c_str(), O_RDONLY);
  for (auto _ : state) {
    int64_t total = 0;
    ssize_t got;
    while ((got = pread(fd, buf.data(), buf.size(), total)) > 0) total += got;
    benchmark::DoNotOptimize(total);
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_HostPread)->Arg(64 << 10)->Arg(1 << 20);

// Reads every member's data through a 64 KiB buffer and frees the archive, so the caller must not
// use a afterwards. A total other than kSize (16 × 4 MiB) marks the run as failed.
void ExtractAll(archive* a, benchmark::State& state) {
  archive_entry* e;
  char buf[65536];
  int64_t total = 0;
  while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
    la_ssize_t got;
    while ((got = archive_read_data(a, buf, sizeof buf)) > 0) total += got;
  }
  if (total != kSize) state.SkipWithError("archive not read whole");
  archive_read_free(a);
}

void BM_ArchiveVirtual(benchmark::State& state) {
  for (auto _ : state) {
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    // The adapter feeds libarchive from the intercept layer's tar image, not from the host file.
    OpenInterceptArchive(a, Data().tarName);
    ExtractAll(a, state);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ArchiveVirtual);

void BM_ArchiveHostFile(benchmark::State& state) {
  for (auto _ : state) {
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    // A block size of 128 KiB matches the cursor's fetch size, so both sides read in same-sized
    // pieces.
    archive_read_open_filename(a, Data().tarPath.c_str(), 128 << 10);
    ExtractAll(a, state);
  }
  state.SetBytesProcessed(state.iterations() * kSize);
}
BENCHMARK(BM_ArchiveHostFile);

}  // namespace
