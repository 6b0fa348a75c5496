// NTFS analysis speed over the image named by KESTROVA_BENCH_IMAGE: the full analysis into the file list
// (BM_NTFSAnalyseImage) and the listing without it (BM_NTFSListImage), for example on a volume that
// bench/ntfs_vs_fls.sh made (it keeps them in its work folder). That script times fsdump beside `fls -r -p`
// and `fsntfsinfo -H`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/windows/ntfs.h"

namespace {

// A fresh drive list holding one drive over the image; -1 (and the state skipped) without an image.
int ImageDrive(benchmark::State& state) {
  const char* image = std::getenv("KESTROVA_BENCH_IMAGE");
  if (image == nullptr || *image == 0) {
    state.SkipWithError("set KESTROVA_BENCH_IMAGE to an NTFS image");
    return -1;
  }
  Files = TFiles{};
  drivelink::ResetForTests(0);
  CloseDevices();
  CanAnalyse = true;
  PumpEventsHook = nullptr;
  TDriveInfo d;
  d.Drive = image;
  d.FileSystem = TFileSystem::fsNTFS;
  d.DriveTypes.Include(TDriveType::dtMounted);
  return Drives.Add(d, false);
}

void BM_NTFSAnalyseImage(benchmark::State& state) {
  size_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int n = ImageDrive(state);
    state.ResumeTiming();
    if (n < 0) return;
    NTFSReader.AnalyseSystem(n);
    files = Files.List.size();
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_NTFSAnalyseImage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NTFSListImage(benchmark::State& state) {
  size_t files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int n = ImageDrive(state);
    state.ResumeTiming();
    if (n < 0) return;
    TFileArray listed;
    NTFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], listed, false, nullptr);
    files = listed.size();
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_NTFSListImage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
