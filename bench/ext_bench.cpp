// ext speed over the image named by KESTROVA_BENCH_IMAGE: BM_ExtSaveFile saves the inodes named by
// KESTROVA_BENCH_INODES (comma-separated) the way a recovery reads them (128 KiB pieces through the reader
// table), BM_ExtAnalyseImage analyses the volume into the file list. bench/ext_read_vs_icat.sh and
// bench/ext_vs_fls.sh make the volumes and run them beside `icat` and `fls -r`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/unix/ext.h"

namespace {

// A fresh drive list holding one drive over the image; -1 (and the state skipped) without an image.
int ImageDrive(benchmark::State& state) {
  const char* image = std::getenv("KESTROVA_BENCH_IMAGE");
  if (image == nullptr || *image == 0) {
    state.SkipWithError("set KESTROVA_BENCH_IMAGE to an ext image");
    return -1;
  }
  Files = TFiles{};
  drivelink::ResetForTests(0);
  CloseDevices();
  CanAnalyse = true;
  PumpEventsHook = nullptr;
  TDriveInfo d;
  d.Drive = image;
  d.DriveTypes.Include(TDriveType::dtMounted);
  const int n = Drives.Add(d, false);
  Drives.GetInfo(&Drives.List[static_cast<size_t>(n)], true, true, false);
  return n;
}

void BM_ExtSaveFile(benchmark::State& state) {
  const char* inodes = std::getenv("KESTROVA_BENCH_INODES");
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int n = ImageDrive(state);
    state.ResumeTiming();
    if (n < 0 || inodes == nullptr) return;
    std::stringstream list(inodes);
    std::string item;
    while (std::getline(list, item, ',')) {
      TExtX::TAnalyzedInode parsed;
      if (!ExtXReader.ReadInode(&Drives.List[static_cast<size_t>(n)], static_cast<uint32_t>(std::stoul(item)), parsed))
        continue;
      TFile file;
      TFiles::ClearInfo(file.FileInfo, n);
      file.FileInfo.blnFolder = false;
      file.FileInfo.FirstCluster = std::stoll(item);
      file.FileInfo.aSize = parsed.Size;
      FILE* out = std::fopen("/dev/null", "wb");
      std::vector<uint8_t> chunk;
      for (int64_t pos = 0; pos < parsed.Size; pos += static_cast<int64_t>(chunk.size())) {
        ReadFileData(chunk, file, pos, std::min<int64_t>(kSaveChunkSize, parsed.Size - pos), -1);
        if (chunk.empty()) break;
        std::fwrite(chunk.data(), 1, chunk.size(), out);
        bytes += static_cast<int64_t>(chunk.size());
      }
      std::fclose(out);
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ExtSaveFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExtAnalyseImage(benchmark::State& state) {
  size_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int n = ImageDrive(state);
    state.ResumeTiming();
    if (n < 0) return;
    ExtXReader.AnalyseSystem(n);
    files = Files.List.size();
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_ExtAnalyseImage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
