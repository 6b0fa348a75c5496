// The hex view control over a 2 TiB virtual source on an offscreen display: drawing and painting a full
// 1920 x 1080 view, and 10,000 Page Down steps each drawn. The read callback fills a pattern, so the
// figures are the control's own cost; the counters give the bytes asked of the callback and the peak
// resident memory. Run by hand: build with -DKESTROVA_BENCH=ON and start build/<dir>/bench/hex_view_bench.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <cstdint>

#include "ui/hexviewer/binhex.h"

namespace {

constexpr int64_t kTwoTiB = int64_t{1} << 41;

struct TCounters {
  int64_t Calls = 0;
  int64_t Bytes = 0;
};

void Attach(TATBinHex& view, TCounters& counters) {
  view.OnReadBuffer = [&counters](int64_t pos, uint8_t* buffer, uint32_t count, uint32_t& read) {
    ++counters.Calls;
    counters.Bytes += count;
    for (uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>((pos + i) * 131 + ((pos + i) >> 9));
    read = count;
    return true;
  };
}

double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Prepare(TATBinHex& view, TCounters& counters) {
  view.SetMode(TATBinHexMode::vbmodeHex);
  view.SetBytesPerSector(512);
  Attach(view, counters);
  view.resize(1920, 1080);
  view.show();
  QCoreApplication::processEvents();
  view.OpenBuf(kTwoTiB, true);
  view.GoToByte(kTwoTiB / 3);
}

void BM_PaintFullHdView(benchmark::State& state) {
  TATBinHex view;
  TCounters counters;
  Prepare(view, counters);
  for (auto _ : state) {
    view.Redraw();
    view.viewport()->repaint();
  }
  state.counters["lines"] = view.VisibleLines();
  state.counters["peak_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_PaintFullHdView)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PageDown10000(benchmark::State& state) {
  TATBinHex view;
  TCounters counters;
  Prepare(view, counters);
  for (auto _ : state) {
    view.GoToByte(0);
    counters = {};
    for (int i = 0; i < 10000; ++i) {
      view.GoToLine(view.VisibleLines(), true, false);
      view.viewport()->repaint();
    }
  }
  state.counters["step_ms"] = benchmark::Counter(10000.0 * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["callback_calls"] = static_cast<double>(counters.Calls);
  state.counters["callback_MiB"] = static_cast<double>(counters.Bytes) / (1 << 20);
  state.counters["window_bytes"] = view.BufferAllocSize();
  state.counters["peak_MiB"] = PeakResidentMiB();
}
BENCHMARK(BM_PageDown10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
