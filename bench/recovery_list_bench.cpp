// The recovery list with 100,000 found files: adding them (each file offered alone, as the add command
// offers every selected row) and ordering the list by every column and direction, through the frame on an
// offscreen display. Run by hand: build with -DKESTROVA_BENCH=ON and start build/<dir>/bench/recovery_list_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>
#include <vector>

#include "bench/fake_files.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/ui/system_icons.h"
#include "ui/engine_bridge.h"
#include "ui/main/frames/recovery_list.h"

namespace {

std::vector<int64_t> numbers;

// `count` found files and every fiftieth a folder, names with numbers and a dozen extensions, filled once.
void FillFiles(int count) {
  if (static_cast<int>(numbers.size()) == count) return;
  benchfiles::ResetLists();
  numbers.clear();
  TFileInfo info;
  TFiles::ClearInfo(info, 0);
  for (int i = 0; i < count; ++i) {
    benchfiles::NameAndSize(i, info);
    info.blnFolder = i % 50 == 0;
    info.FirstCluster = 1000 + i;
    numbers.push_back(Files.Add(info, fcRootDir, false));
  }
}

// Adding every file to an empty list, then the one ordering that follows.
void BM_AddFiles(benchmark::State& state) {
  FillFiles(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TfrRecoveryList list;
    list.resize(400, 300);
    list.AddFiles(numbers);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AddFiles)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Adding all of them again: every one is refused as already listed.
void BM_AddDuplicates(benchmark::State& state) {
  FillFiles(static_cast<int>(state.range(0)));
  TfrRecoveryList list;
  list.AddFiles(numbers);
  for (auto _ : state) {
    list.AddFiles(numbers);
    benchmark::DoNotOptimize(list.Count());
  }
}
BENCHMARK(BM_AddDuplicates)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A column click: ordering the full list by column 0 name, 1 type, 2 size.
void BM_SortByColumn(benchmark::State& state) {
  FillFiles(100000);
  TfrRecoveryList list;
  list.resize(400, 300);
  list.AddFiles(numbers);
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) list.ColumnClick(column);
}
BENCHMARK(BM_SortByColumn)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  CreateSharedIcons();
  InstallQtEngineHooks();
  PumpEventsHook = nullptr;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
