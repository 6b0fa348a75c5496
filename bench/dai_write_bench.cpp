// Speed of saving the analysis file. Run by hand: build with -DKESTROVA_BENCH=ON (Release) and start
// build/<dir>/bench/dai_write_bench. Saves one analysed drive and a fake list of 1,000,000 found files (names
// of 15 characters, three times each, a first-cluster list on every tenth) into a file in /tmp, and, as the
// floor to compare with, writes the same number of bytes from memory in 1 MiB pieces with write(2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "output/analysis_file.h"

namespace {

const std::string kTarget = "/tmp/dai_write_bench.dai";

void Fill(TDrives& drives, TFiles& files, int64_t count) {
  TDriveInfo d;
  TDrives::ClearInfo(d);
  d.Caption = "Bench (FAT32)";
  d.Drive = "/images/bench.img";
  d.FileSystem = TFileSystem::fsFAT32;
  d.Analysed = TAnalyseInformation::aiFull;
  d.FATInfo.FATTable.assign(1 << 20, 7);  // a 4 MiB FAT copy, as a large volume keeps
  drives.List.push_back(d);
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
    files.List.push_back(f);
  }
}

void BM_SaveAnalysisFile(benchmark::State& state) {
  TDrives drives;
  TFiles files;
  Fill(drives, files, state.range(0));
  TSaveAnalysisInfo save(drives, files);
  for (auto _ : state)
    if (!save.Save(kTarget, false)) state.SkipWithError("the save failed");
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(kTarget));
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * bytes);
  std::filesystem::remove(kTarget);
}
BENCHMARK(BM_SaveAnalysisFile)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same bytes written from memory, synced and renamed as the save does.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
  TDrives drives;
  TFiles files;
  Fill(drives, files, state.range(0));
  TSaveAnalysisInfo(drives, files).Save(kTarget, false);
  const auto size = static_cast<size_t>(std::filesystem::file_size(kTarget));
  std::filesystem::remove(kTarget);
  const std::vector<uint8_t> bytes(size, 0x5A);
  for (auto _ : state) {
    const std::string temp = kTarget + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t at = 0; at < size; at += 1048577)
      if (::write(fd, bytes.data() + at, std::min<size_t>(1048577, size - at)) < 0) state.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
    ::rename(temp.c_str(), kTarget.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  std::filesystem::remove(kTarget);
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
