// The text viewer on an 8 MiB text file: the content test and encoding guess of its 4096-byte sample,
// the decoding of the 512 KiB it shows (UTF-8, the ANSI page, KOI8-R through ICU), and the whole preview
// through the engine into the text view on an offscreen display (fetch, detect, decode, show). The file
// is served from memory, so the figures are the viewer's own cost. Run by hand: build with
// -DKESTROVA_BENCH=ON and start build/<dir>/bench/text_preview_bench; text_preview_vs_iconv.sh times
// iconv on the same 512 KiB for comparison.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTextEdit>
#include <string>
#include <vector>

#include "foundation/settings.h"
#include "ui/hexviewer/encodings_table.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/core/text_decode.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/viewers/preview_text.h"

namespace {

constexpr size_t kFileSize = 8 * 1024 * 1024;

// Cyrillic UTF-8 prose with line breaks: two-byte letters and ASCII mixed as in real text.
const std::vector<uint8_t>& FileBytes() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string line = "Съешь же ещё этих мягких французских булок, да выпей чаю. The quick brown fox.\n";
    std::vector<uint8_t> b;
    b.reserve(kFileSize);
    while (b.size() < kFileSize) b.insert(b.end(), line.begin(), line.end());
    b.resize(kFileSize);
    return b;
  }();
  return bytes;
}

void BM_GuessSample(benchmark::State& state) {
  const auto& b = FileBytes();
  for (auto _ : state) benchmark::DoNotOptimize(previewtext::GuessText(b.data(), 4096, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_GuessSample);

void BM_Decode512KiB(benchmark::State& state) {
  const auto& b = FileBytes();
  const int encoding = static_cast<int>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(previewtext::DecodeText(b.data(), previewtext::kShownBytes, encoding, true));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * previewtext::kShownBytes);
  state.SetLabel(encodings::EncodingText(encoding));
}
BENCHMARK(BM_Decode512KiB)->Arg(encodings::vEncUnicode8)->Arg(encodings::vEncANSI)->Arg(encodings::vEncKOI8);

void BM_PreviewEightMiBText(benchmark::State& state) {
  int argc = 1;
  char name[] = "text_preview_bench";
  char* argv[] = {name, nullptr};
  static QApplication* app = [&] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  (void)app;
  Settings.Preview.Hex = true;
  TPreviewLink link;
  link.OnGetIsFileWrongNumber = [](int n) { return n != 0; };
  link.OnGetFileName = [](int) { return std::string("big.txt"); };
  link.OnGetFileSize = [](int) { return static_cast<int64_t>(kFileSize); };
  link.OnGetFileIconIndex = [](int) { return 1; };
  link.OnGetFirstClusters = [](int) { return false; };
  link.OnGetFileData = [](int, std::vector<uint8_t>& r, int64_t start, int64_t size) {
    const auto& b = FileBytes();
    const int64_t end = std::min<int64_t>(start + size, static_cast<int64_t>(b.size()));
    r.assign(b.begin() + start, b.begin() + std::max(start, end));
  };
  TfrPreview_main frame(nullptr, &link);
  frame.resize(800, 600);
  frame.show();
  for (auto _ : state) {
    frame.ClearPreview();
    frame.PreviewFile(0, false);
    frame.Engine().RequestTimerTick();
    if (frame.Engine().PreviewType() != TPreviewType::ptText) state.SkipWithError("not shown as text");
    QCoreApplication::processEvents();
  }
  state.counters["shown_chars"] = static_cast<double>(frame.frPreviewText()->reMain->document()->characterCount());
}
BENCHMARK(BM_PreviewEightMiBText)->Unit(benchmark::kMillisecond);

}  // namespace
