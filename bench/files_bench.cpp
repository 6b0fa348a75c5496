// Memory and speed of the global file list. Run by hand: build with -DKESTROVA_BENCH=ON and start
// build/<dir>/bench/files_bench. Reports the heap bytes each found file costs with its parent-index entry,
// with and without the bytes of its name.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"

namespace {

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
}

// 10 million entries: one folder per 100 files, names of 15 characters (kept inside the string object).
void BM_TenMillionEntries(benchmark::State& state) {
  const int64_t count = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    ResetLists();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    TFileInfo info;
    TFiles::ClearInfo(info, 0);
    for (int64_t i = 0; i < count; ++i) {
      const bool folder = i % 101 == 0;
      info.blnFolder = folder;
      info.FirstCluster = folder ? 1000000 + i : i;
      info.aSize = i * 7;
      char name[32];
      std::snprintf(name, sizeof name, "file%07lld.jpg", static_cast<long long>(i % 10000000));
      info.strName = name;
      const int64_t parent = i < 101 ? fcRootDir : 1000000 + (i / 101) * 101;
      Files.Add(info, parent, true);
    }
    state.PauseTiming();
    const double bytes = static_cast<double>(HeapInUse() - before) / static_cast<double>(count);
    state.counters["bytes_per_entry"] = bytes;
    // The name is a std::string inside the record; names of up to 15 bytes need no further memory.
    state.counters["bytes_per_entry_without_name"] = bytes - static_cast<double>(sizeof(std::string));
    state.counters["sizeof_TFile"] = static_cast<double>(sizeof(TFile));
    ResetLists();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_TenMillionEntries)->Arg(10000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
