// The file list with a million found files in one folder: listing the folder (children, filter, icons,
// the first sort by name) and re-sorting it by every column, through the frame itself on an offscreen
// display. Run by hand: build with -DKESTROVA_BENCH=ON and start build/<dir>/bench/file_list_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "bench/fake_files.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "ui/engine_bridge.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/file_list_order.h"

namespace {

constexpr int64_t kFolderId = 500;
int folderNumber = -1;

// A folder of `count` found files (every tenth deleted, names with numbers, a dozen extensions, sizes and
// times spread out), filled once.
void FillFolder(int64_t count) {
  if (folderNumber >= 0 && static_cast<int64_t>(Files.List.size()) >= count) return;
  Files = TFiles{};
  Folders = TFolders{};
  drivelink::ResetForTests(1);
  Drives.List[0].Analysed = TAnalyseInformation::aiFull;
  Drives.Current = 0;
  TFileInfo info;
  TFiles::ClearInfo(info, 0);
  info.strName = "Folder";
  info.FirstCluster = kFolderId;
  folderNumber = Files.Add(info, fcRootDir, false);
  info.blnFolder = false;
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t h = benchfiles::NameAndSize(i, info);
    info.blnDeleted = i % 10 == 0;
    info.FirstCluster = 1000 + i;
    info.TimeStamp.dtModified = 40000.0 + static_cast<double>(h % 100000) / 10.0;
    info.TimeStamp.dtCreated = 40000.0 + static_cast<double>(h % 7777);
    info.IconIndex = -1;
    Files.Add(info, kFolderId, false);
  }
}

void BM_FillGlobalList(benchmark::State& state) {
  for (auto _ : state) {
    folderNumber = -1;
    FillFolder(state.range(0));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillGlobalList)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ListFolder(benchmark::State& state) {
  FillFolder(state.range(0));
  TfrFileList list;
  list.resize(800, 600);
  list.ChangeViewCategory(TViewCategory::vcFiles);
  for (auto _ : state) {
    list.Clear();
    list.AddFilesToList(folderNumber, -1, false);
    benchmark::DoNotOptimize(list.Model()->rowCount());
  }
  state.counters["rows"] = list.Model()->rowCount();
}
BENCHMARK(BM_ListFolder)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// Re-sorting the listed folder by one column (0 name ... 5 created), as a column click does.
void BM_SortByColumn(benchmark::State& state) {
  FillFolder(1000000);
  TfrFileList list;
  list.resize(800, 600);
  list.ChangeViewCategory(TViewCategory::vcFiles);
  list.AddFilesToList(folderNumber, -1, false);
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) {
    list.FilesSortIndex = column;
    list.FilesSortRevers = -list.FilesSortRevers;
    list.AlphaSort(true, -1);
  }
}
BENCHMARK(BM_SortByColumn)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

// The ordering alone, without the frame, from the order the folder was filled in: by column (0 name ...
// 5 created) and direction (1 ascending, -1 descending).
void BM_OrderFiles(benchmark::State& state) {
  FillFolder(1000000);
  std::vector<int64_t> rows;
  for (int64_t n : Drives.GetParentClusters(0, kFolderId)) rows.push_back(n);
  TFileSortState sort;
  sort.SortIndex = static_cast<int>(state.range(0));
  sort.SortRevers = static_cast<int>(state.range(1));
  for (auto _ : state) {
    std::vector<int64_t> copy = rows;
    OrderFiles(copy, sort);
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_OrderFiles)
    ->ArgNames({"column", "direction"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, 5, 1), {1, -1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
