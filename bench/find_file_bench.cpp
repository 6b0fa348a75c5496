// Find File over a million found files: the walk of the search scope with the mask test of every file,
// alone and with the hits filled into the file list frame (one list fill, sorted by name), on an offscreen
// display. The drive and its files are made in memory; no disk is read. Run by hand: build with
// -DKESTROVA_BENCH=ON and start build/<dir>/bench/find_file_bench.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "bench/fake_files.h"
#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/ui/system_icons.h"
#include "ui/engine_bridge.h"
#include "ui/main/dialogs/find_criteria.h"
#include "ui/main/file_search.h"
#include "ui/main/frames/file_list.h"

namespace {

constexpr int64_t kFiles = 1000000;

// One analysed drive: 1,000 folders under the root, each with 1,000 files of a dozen extensions (every
// tenth deleted), names with numbers.
void FillDrive() {
  if (static_cast<int64_t>(Files.List.size()) > kFiles) return;
  benchfiles::ResetLists();
  Drives.List[0].Analysed = TAnalyseInformation::aiFull;
  Drives.Current = 0;
  TFileInfo info;
  TFiles::ClearInfo(info, 0);
  info.strName = "Volume";
  info.FirstCluster = fcRootDir;
  Files.Add(info, fcUnselected, false);
  for (int64_t folder = 0; folder < 1000; ++folder) {
    info.blnFolder = true;
    info.strName = "Folder " + std::to_string(folder);
    info.FirstCluster = 10 + folder;
    Files.Add(info, fcRootDir, false);
  }
  info.blnFolder = false;
  for (int64_t i = 0; i < kFiles; ++i) {
    benchfiles::NameAndSize(i, info);
    info.blnDeleted = i % 10 == 0;
    info.FirstCluster = 100000 + i;
    info.IconIndex = 0;
    Files.Add(info, 10 + i % 1000, false);
  }
}

void SetCriteria(const std::string& text) {
  FilledData = TFilledData{};
  FilledData.Text = text;
  FilledData.UpperText = FindUpperCase(text);
}

bool Matches(const TFileInfo& f) { return MatchesFindCriteria(f, FilledData, 0.0); }

// Icons are taken when the frame shows a row; the walk's own refresh would ask the desktop's theme.
class TBenchEngine : public TGlobalFileSearchEngine {
 public:
  TBenchEngine() : TGlobalFileSearchEngine(false) {}
  void FileFound(int64_t) override {}
};

// The walk and the mask test of every file, for a mask that never occurs as text ("*.png") and one that
// does ("part1").
void BM_SearchWalk(benchmark::State& state) {
  FillDrive();
  SetCriteria(state.range(0) == 0 ? "*.png" : "part1");
  TBenchEngine engine;
  std::vector<int64_t> results;
  for (auto _ : state) {
    CanSearchData = true;
    FileSearchStep(engine, Matches, results);
    benchmark::DoNotOptimize(results.data());
  }
  state.counters["hits"] = static_cast<double>(results.size());
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_SearchWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole search as the window runs it, minus the search window: the walk, then the hits listed once
// by the file list frame (sorted by name).
class TListHost : public TFileSearchHost {
 public:
  explicit TListHost(TfrFileList& list) : list_(list) {}
  void ChangeSearchingStatus(bool searching) override { CanSearchData = searching; }
  void BeginResults() override {
    list_.Clear();
    list_.ChangeViewCategory(TViewCategory::vcSearchResults);
  }
  void ShowSearchCaption(const std::string&) override {}
  void ShowSearchWindow(const std::string&, const std::function<void()>& run, const std::function<void()>&) override {
    run();
  }
  void ShowResults(const std::vector<int64_t>& files) override { list_.AddFindFilesToList(files); }
  void EndResults() override {}
  void ShowNothingFound(const std::string&, const std::string&) override {}

 private:
  TfrFileList& list_;
};

void BM_SearchAndListFill(benchmark::State& state) {
  FillDrive();
  SetCriteria("*.png");
  TfrFileList list;
  list.resize(800, 600);
  list.ChangeViewStyle(1);
  TBenchEngine engine;
  TListHost host(list);
  for (auto _ : state) {
    RunFileSearch(engine, host, Matches);
    benchmark::DoNotOptimize(list.Model()->rowCount());
  }
  state.counters["rows"] = list.Model()->rowCount();
  list.AbortThumbnails();
}
BENCHMARK(BM_SearchAndListFill)->Unit(benchmark::kMillisecond)->Iterations(3);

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
