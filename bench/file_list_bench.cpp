// The file list with a million found files in one folder: listing the folder (children, filter, icons,
// the first sort by name) and re-sorting it by every column, through the frame itself on an offscreen
// display. Run by hand: build with -DKESTROVA_BENCH=ON and start build/<dir>/bench/file_list_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QIdentityProxyModel>
#include <QImage>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <string>

#include "bench/fake_files.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "ui/engine_bridge.h"
#include "foundation/ui/list_view.h"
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

// Every row selected (Ctrl+A), then what follows: the selection handler and a column click, which keeps no
// selection of many rows.
void BM_SortWithAllSelected(benchmark::State& state) {
  FillFolder(1000000);
  TfrFileList list;
  list.resize(800, 600);
  list.ChangeViewCategory(TViewCategory::vcFiles);
  list.AddFilesToList(folderNumber, -1, false);
  for (auto _ : state) {
    list.ListView()->selectAll();
    list.SelectionChangedNow();
    benchmark::DoNotOptimize(list.GetSelected());
    list.ChangeSort(list.FilesSortIndex);
  }
}
BENCHMARK(BM_SortWithAllSelected)->Unit(benchmark::kMillisecond)->Iterations(3);

// Counts what the view asks of the model, so a page's cost can be told apart from the listing's size.
class TCountingModel : public QIdentityProxyModel {
 public:
  mutable int64_t Calls = 0;
  QVariant data(const QModelIndex& index, int role) const override {
    ++Calls;
    return QIdentityProxyModel::data(index, role);
  }
};

// Scrolling the million-row folder page by page in one view style (0 large icons, 1 details), painted
// offscreen: time and model reads per page, at the top, in the middle and at the end of the listing.
void BM_ScrollPages(benchmark::State& state) {
  FillFolder(1000000);
  TfrFileList list;
  list.resize(800, 600);
  list.ChangeViewCategory(TViewCategory::vcFiles);
  list.AddFilesToList(folderNumber, -1, false);
  TCountingModel counting;
  counting.setSourceModel(list.Model());
  TOwnerListView view;
  view.resize(800, 600);
  view.setModel(&counting);
  view.SetViewStyle(static_cast<TViewStyle>(state.range(0)));
  view.show();
  QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* bar = view.verticalScrollBar();
  constexpr int kPagesPerSpot = 50;
  int64_t pages = 0;
  counting.Calls = 0;
  QElapsedTimer timer;
  timer.start();
  for (auto _ : state) {
    for (const double spot : {0.0, 0.5, 0.999}) {
      const int start = static_cast<int>(bar->maximum() * spot);
      for (int page = 0; page < kPagesPerSpot; ++page) {
        bar->setValue(std::min(bar->maximum(), start + page * bar->pageStep()));
        view.render(&canvas);
        ++pages;
      }
    }
  }
  state.counters["ms_per_page"] = static_cast<double>(timer.elapsed()) / static_cast<double>(pages);
  state.counters["reads_per_page"] = static_cast<double>(counting.Calls) / static_cast<double>(pages);
  state.counters["rows"] = counting.rowCount();
}
BENCHMARK(BM_ScrollPages)->ArgName("style")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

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
