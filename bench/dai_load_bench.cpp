// Speed of loading the analysis file. Run by hand: build with -DKESTROVA_BENCH=ON (Release) and start
// build/<dir>/bench/dai_load_bench. Saves one analysed drive and 1,000,000 found files (as dai_write_bench
// does) into a file in /tmp, then loads it again and again onto a drive list holding that drive, so every
// entry goes through the file list's duplicate lookup (250,000 beside 1,000,000 shows it stays linear); for
// comparison, the same file read into memory and decoded by the in-memory decoder without merging.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "output/analysis_file.h"
#include "output/analysis_file_format.h"

namespace {

const std::string kTarget = "/tmp/dai_load_bench.dai";

void Fill(int64_t count) {
  Drives.List.clear();
  Files.List.clear();
  TDriveInfo d;
  TDrives::ClearInfo(d);
  d.Caption = "Bench (FAT32)";
  d.Drive = "/images/bench.img";
  d.DriveTypes = {TDriveType::dtMounted};
  d.FileSystem = d.DefaultSystem = TFileSystem::fsFAT32;
  d.Analysed = TAnalyseInformation::aiFull;
  d.FATInfo.FATTable.assign(1 << 20, 7);
  Drives.List.push_back(d);
  TFile f;
  TFiles::ClearInfo(f.FileInfo, 0);
  for (int64_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%07lld.JPG", static_cast<long long>(i));
    f.ParentCluster = i < 100 ? fcRootDir : 1000 + i / 100;
    f.FileInfo.blnFolder = i % 100 == 0;
    f.FileInfo.strName = name;
    f.FileInfo.FirstCluster = 1000 + i;
    f.FileInfo.aSize = i * 13;
    f.FileInfo.FirstClusters = i % 10 == 0 ? TClusterList{i, i + 1, i + 2} : TClusterList{};
    f.FileInfo.TimeStamp = {45000.5 + i * 1e-5, 45001.25, 45002.0, 0};
    Files.List.push_back(f);
  }
}

void BM_LoadAnalysisFile(benchmark::State& state) {
  Fill(state.range(0));
  TSaveAnalysisInfo io(Drives, Files);
  io.OnShowResult = [](const std::string&, bool) {};
  if (!io.Save(kTarget, false)) state.SkipWithError("the save failed");
  size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Files.List.clear();
    Folders.List.clear();
    TDrives::ClearParentClusters(&Drives.List[0]);
    state.ResumeTiming();
    if (!io.Load(kTarget, false)) state.SkipWithError("the load failed");
    entries = Files.List.size();
  }
  state.counters["entries"] = static_cast<double>(entries);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(kTarget)));
  PartRecAnalyseInfo.FullAnalyse = false;
  std::filesystem::remove(kTarget);
}
BENCHMARK(BM_LoadAnalysisFile)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// For comparison: the same file read whole and decoded in memory, nothing merged.
void BM_DecodeInMemory(benchmark::State& state) {
  Fill(state.range(0));
  TSaveAnalysisInfo io(Drives, Files);
  io.OnShowResult = [](const std::string&, bool) {};
  if (!io.Save(kTarget, false)) state.SkipWithError("the save failed");
  for (auto _ : state) {
    std::ifstream in(kTarget, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    dai::TDecodedFile decoded;
    if (!dai::DecodeFile(bytes.data(), bytes.size(), decoded)) state.SkipWithError("the decode failed");
  }
  std::filesystem::remove(kTarget);
}
BENCHMARK(BM_DecodeInMemory)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
