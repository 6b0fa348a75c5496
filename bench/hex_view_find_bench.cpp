// The hex view control's search over a file given in KESTROVA_FIND_FILE: FindFirst of KESTROVA_FIND_TEXT
// (default "kestrova-needle-7f3a"), which the script bench/hex_view_find_vs_grep.sh writes at the end of a
// 1 GiB file, so the whole file is read through the control's blocks. Counters: the hit's offset and the
// peak resident memory (the file is never held in memory). Run by hand with -DKESTROVA_BENCH=ON.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <cstdint>
#include <cstdlib>

#include "ui/hexviewer/binhex.h"

namespace {

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_FindAtEndOfFile(benchmark::State& state) {
  const char* file = std::getenv("KESTROVA_FIND_FILE");
  const char* text = std::getenv("KESTROVA_FIND_TEXT");
  if (file == nullptr) {
    state.SkipWithError("KESTROVA_FIND_FILE is not set");
    return;
  }
  TATBinHex view;
  view.SetMode(TATBinHexMode::vbmodeHex);
  view.resize(800, 600);
  if (!view.Open(QString::fromLocal8Bit(file), false)) {
    state.SkipWithError("cannot open the file");
    return;
  }
  TATStreamSearchOptions options;
  options.asoCaseSens = true;
  int64_t hit = -1;
  for (auto _ : state) {
    view.SelectNone(false);
    const bool found = view.FindFirst(QString::fromUtf8(text ? text : "kestrova-needle-7f3a"), options);
    hit = found ? view.SearchResultStart() : -1;
  }
  state.counters["hit"] = static_cast<double>(hit);
  state.counters["peak_rss_MiB"] = PeakResidentMiB();
  state.SetBytesProcessed(state.iterations() * view.FileSize());
}
BENCHMARK(BM_FindAtEndOfFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
