#include "engine/virtual/parallels.h"

#include "engine/core/hooks.h"

TParallels ParallelsReader;

bool TParallels::ReadHDDHeader(const TVMFileName& fileName, parallels::Header& header) {
  header = parallels::Header{};
  try {
    TByteDynArray first;
    if (!VM.ReadFileData(fileName, 0, static_cast<int64_t>(parallels::kHeaderSize), first)) return false;
    return parallels::DecodeHeader(first.data(), first.size(), header);
  } catch (...) {
    header = parallels::Header{};
    return false;
  }
}

void TParallels::GetFileInfo(const TVMFileName& fileName, uint64_t& size) {
  parallels::Header header;
  if (!ReadHDDHeader(fileName, header) || !parallels::IsUsableHeader(header, VM.FileSize(fileName))) return;
  size = static_cast<uint64_t>(header.DiskSectors) * 512;
}

void TParallels::ReadGrains(const TVMFileName& fileName, TVMFile* file) {
  if (file == nullptr) return;
  try {
    file->Grains.clear();
    parallels::Header header;
    if (!ReadHDDHeader(fileName, header)) return;
    const int64_t fileSize = VM.FileSize(fileName);
    if (!parallels::IsUsableHeader(header, fileSize)) return;
    if (file->SectorCount <= 0) file->SectorCount = header.DiskSectors;
    const parallels::ReadFn read = [&fileName](int64_t offset, int64_t size, std::vector<uint8_t>& result) {
      return VM.ReadFileData(fileName, offset, size, result);
    };
    parallels::BuildRuns(header, fileSize, read, file->Grains, [] { PumpEvents(); });
  } catch (...) {
  }
}
