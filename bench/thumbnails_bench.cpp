// Thumbnails of the JPEG photos on an image, made as the file list's thumbnail pass makes them: each
// found .jpg file through the preview engine's thumbnail chain (fetch, decode at a reduced scale, box
// downscale, JPEG at quality 70 into the file's record). The image is KESTROVA_THUMB_IMAGE; the counter
// gives files per second. Run by bench/thumbnails_vs_convert.sh beside ImageMagick's convert.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/core/preview_tables.h"
#include "ui/preview/thumbs/image_thumbnail.h"
#include "ui/preview/thumbs/preview_thumbnails.h"

namespace {

std::vector<int> AnalysedJpegs() {
  static std::vector<int> numbers = [] {
    std::vector<int> found;
    const char* image = std::getenv("KESTROVA_THUMB_IMAGE");
    if (!image) return found;
    const int drive = Mount(Drives, image, false);
    if (drive < 0) return found;
    CanAnalyse = true;
    AnalyseDrive(drive);
    CanAnalyse = false;
    for (size_t i = 0; i < Files.List.size(); ++i) {
      const TFileInfo& f = Files.List[i].FileInfo;
      if (!f.blnFolder && !f.blnDeleted && PreviewExtension(f.strName) == "jpg") found.push_back(static_cast<int>(i));
    }
    return found;
  }();
  return numbers;
}

void BM_ThumbnailPass(benchmark::State& state) {
  const std::vector<int> files = AnalysedJpegs();
  if (files.empty()) {
    state.SkipWithError("set KESTROVA_THUMB_IMAGE to a FAT image with .jpg files");
    return;
  }
  PreviewLink.ResetToDefaults();
  TPreviewEngine engine(&PreviewLink);
  engine.Pump = [] {};
  TPreviewThumbnails thumbnails(engine, PreviewLink);
  TImageThumbnailViewer image(engine, thumbnails);
  thumbnails.SetViewer(TPreviewFrame::pfImage, &image);
  int64_t made = 0;
  for (auto _ : state) {
    for (int n : files) Files.List[static_cast<size_t>(n)].FileInfo.Thumbnail = TThumbnail{};
    for (int n : files) {
      bool aborted = false;
      made += PaneGetThumbnail(PreviewLink, thumbnails, n, aborted) ? 1 : 0;
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["made"] = static_cast<double>(made) / static_cast<double>(state.iterations());
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(files.size()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThumbnailPass)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
