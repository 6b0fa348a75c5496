#include "engine/virtual/virtualbox.h"

#include "engine/core/hooks.h"

TVirtualBox VirtualBoxReader;

bool TVirtualBox::ReadVDIHeader(const TVMFileName& fileName, vdi::Header& header) {
  header = vdi::Header{};
  try {
    TByteDynArray first;
    if (!VM.ReadFileData(fileName, 0, static_cast<int64_t>(vdi::kHeaderSize), first)) return false;
    return vdi::DecodeHeader(first.data(), first.size(), header);
  } catch (...) {
    header = vdi::Header{};
    return false;
  }
}

void TVirtualBox::GetFileInfo(const TVMFileName& fileName, std::string& uuid, std::string& parentUUID,
                              uint64_t& size) {
  vdi::Header header;
  if (!ReadVDIHeader(fileName, header)) return;
  uuid = header.UUID;
  parentUUID = header.LinkUUID;
  size = header.DiskSize;
}

void TVirtualBox::ReadGrains(const TVMFileName& fileName, TVMFile* file) {
  if (file == nullptr) return;
  try {
    file->Grains.clear();
    vdi::Header header;
    if (!ReadVDIHeader(fileName, header)) return;
    const int64_t fileSize = VM.FileSize(fileName);
    if (!vdi::IsUsableHeader(header, fileSize)) return;
    if (file->SectorCount <= 0) file->SectorCount = static_cast<int64_t>(header.DiskSize / 512);
    const vdi::ReadFn read = [&fileName](int64_t offset, int64_t size, std::vector<uint8_t>& result) {
      return VM.ReadFileData(fileName, offset, size, result);
    };
    vdi::BuildRuns(header, fileSize, read, file->Grains, [] { PumpEvents(); });
  } catch (...) {
  }
}
