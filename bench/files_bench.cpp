// Memory and speed of the global file list. Run by hand: build with -DKESTROVA_BENCH=ON (a release build)
// and start build/<dir>/bench/files_bench. Adds 10 million found files with 21-character names through
// Files.Add and reports what each costs in resident memory (record, name bytes, parent-index entry) and how
// many entries a second Add takes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"

namespace {

constexpr int kNameLength = 21;

// Resident set size of the process in bytes, from /proc/self/statm.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

size_t HeapInUse() {
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

void ResetLists() {
  Files = TFiles{};
  Folders = TFolders{};
  Drives.List.clear();
  TDriveInfo d;
  TDrives::ClearInfo(d);
  Drives.List.push_back(d);
  malloc_trim(0);
}

// 10 million entries: one folder per 100 files, every name 21 characters ("file0000000123456.jpeg").
void BM_TenMillionEntries(benchmark::State& state) {
  const int64_t count = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    ResetLists();
    const double rssBefore = ResidentBytes();
    const size_t heapBefore = HeapInUse();
    state.ResumeTiming();
    TFileInfo info;
    TFiles::ClearInfo(info, 0);
    for (int64_t i = 0; i < count; ++i) {
      const bool folder = i % 101 == 0;
      info.blnFolder = folder;
      info.FirstCluster = folder ? 1000000000 + i : i;
      info.aSize = i * 7;
      char name[32];
      std::snprintf(name, sizeof name, "file%012lld.jpeg", static_cast<long long>(i));
      info.strName = name;
      const int64_t parent = i < 101 ? fcRootDir : 1000000000 + (i / 101) * 101;
      Files.Add(info, parent, true);
    }
    state.PauseTiming();
    const double n = static_cast<double>(count);
    state.counters["bytes_per_entry_rss"] = (ResidentBytes() - rssBefore) / n;
    state.counters["bytes_per_entry_heap"] = static_cast<double>(HeapInUse() - heapBefore) / n;
    state.counters["name_bytes"] = kNameLength;
    state.counters["sizeof_TFile"] = static_cast<double>(sizeof(TFile));
    ResetLists();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TenMillionEntries)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
