#include "engine/core/sectors.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sector_lock.h"
#include "foundation/text.h"
#include "platform/device.h"

// The engine reads on the GUI thread, but outside libraries that read found files (previews) may call in
// from their own threads; the cached handles and the last failed read are shared, so every entry point
// takes this lock. Recursive, because container layers read their members through ReadSectors.
std::recursive_mutex& SectorReadLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

constexpr uint64_t kMaxDeviceRead = 0x40000000;  // 1 GiB in one device read

std::recursive_mutex& SectorLock() { return SectorReadLock(); }

// One cached handle per direction: consecutive reads of one Drive value reuse it.
struct TReadSectorInfo {
  std::string LastDrive;  // empty when none is open
  platform::TDeviceHandle hFile;
};
// Read handles, the most recently used first. The members of an array are read in turn, so a few Drive
// values stay open together instead of one handle being reopened for every block.
constexpr size_t kReadHandles = 16;
std::vector<TReadSectorInfo>& ReadHandles() {
  static std::vector<TReadSectorInfo> handles;
  return handles;
}
TReadSectorInfo& ReadInfo() {
  static TReadSectorInfo none;
  std::vector<TReadSectorInfo>& handles = ReadHandles();
  return handles.empty() ? none : handles.front();
}
TReadSectorInfo& WriteInfo() {
  static TReadSectorInfo info;
  return info;
}

// The last read that returned nothing. The record is identified by its address and by what it reads, so
// a record that later takes the same address for another device is not mistaken for it.
struct TLastFailedRead {
  const TDriveInfo* Drive = nullptr;
  std::string DriveValue;
  int64_t FirstSector = 0;
  uint64_t StartingSector = 0;
};
TLastFailedRead& LastFailed() {
  static TLastFailedRead last;
  return last;
}

bool IsLastFailedDrive(const TDriveInfo* drive) {
  const TLastFailedRead& last = LastFailed();
  return last.Drive == drive && last.DriveValue == drive->Drive && last.FirstSector == drive->FirstSector;
}

// Whether `sector` lies outside 0 .. FirstSector + SectorsCount - 1 of a drive of known size.
bool OutsideDrive(const TDriveInfo* drive, int64_t sector) {
  __int128 end = static_cast<__int128>(drive->FirstSector) + drive->SectorsCount;
  return sector < 0 || static_cast<__int128>(sector) >= end;
}

uint32_t ReadFromContainerOrDevice(PDriveInfo drive, int64_t start, int64_t count, void* buffer,
                                   bool useContainers) {
  TContainerReaders& layers = ContainerReaders();
  const TDriveTypes types = drive->DriveTypes;
  // A virtual disk found inside a container drive reads through the virtual-disk layer, which reads the
  // container's own sectors from the record it keeps of it.
  if (types.Has(TDriveType::dtVM) && drive->VMInfo.Content) return layers.VM ? layers.VM(drive, start, count, buffer) : 0;
  if (useContainers) {
    if (types.Has(TDriveType::dtXRaid)) return layers.XRaid ? layers.XRaid(drive, start, count, buffer) : 0;
    if (types.Has(TDriveType::dtWSS)) return layers.WSS ? layers.WSS(drive, start, count, buffer) : 0;
    if (types.Has(TDriveType::dtLVM) && !drive->LVMInfo.IsVMOnLVM)
      return layers.LVM ? layers.LVM(drive, start, count, buffer) : 0;
    if (types.Has(TDriveType::dtRaid)) return layers.Raid ? layers.Raid(drive, start, count, buffer) : 0;
  }
  if (types.Has(TDriveType::dtVM)) return layers.VM ? layers.VM(drive, start, count, buffer) : 0;
  if (start < 0 || count <= 0) return 0;
  const uint32_t bytesPerSector = static_cast<uint32_t>(Drives.GetBytesPerSector(drive));
  auto device = [&](uint64_t s, uint64_t n) {
    return layers.Device ? layers.Device(drive->Drive, s, n, buffer, bytesPerSector)
                         : ReadSectorsFromDevice(drive->Drive, s, n, buffer, bytesPerSector);
  };
  uint32_t result = device(static_cast<uint64_t>(start), static_cast<uint64_t>(count));
  // A device may refuse a read that crosses its end: read once more up to the end, so the last partial
  // block of a scan still arrives.
  if (result == 0 && drive->SectorsCount > 0) {
    __int128 end = static_cast<__int128>(drive->FirstSector) + drive->SectorsCount;
    if (static_cast<__int128>(start) + count > end && static_cast<__int128>(start) < end) {
      result = device(static_cast<uint64_t>(start), static_cast<uint64_t>(end - start));
    }
  }
  return result;
}

}  // namespace

TContainerReaders& ContainerReaders() {
  static TContainerReaders readers;
  return readers;
}

void ResetLastFailedRead() {
  std::lock_guard<std::recursive_mutex> guard(SectorLock());
  LastFailed() = TLastFailedRead();
}

uint32_t ReadSectors(PDriveInfo drive, int64_t startingSector, int64_t sectorCount, void* buffer,
                     bool useContainers) {
  std::lock_guard<std::recursive_mutex> guard(SectorLock());
  if (drive == nullptr || buffer == nullptr) return 0;
  try {
    // After a failed read outside a drive's range, later reads of that drive at or beyond the failed
    // sector and outside its range are refused without touching the device.
    if (drive->SectorsCount > 0 && OutsideDrive(drive, startingSector) && IsLastFailedDrive(drive) &&
        static_cast<uint64_t>(startingSector) >= LastFailed().StartingSector)
      return 0;
    uint32_t result = ReadFromContainerOrDevice(drive, startingSector, sectorCount, buffer, useContainers);
    if (result == 0) {
      TLastFailedRead& last = LastFailed();
      last.Drive = drive;
      last.DriveValue = drive->Drive;
      last.FirstSector = drive->FirstSector;
      last.StartingSector = static_cast<uint64_t>(startingSector);
    }
    return result;
  } catch (...) {
    return 0;
  }
}

uint32_t ReadSectors(PDriveInfo drive, int64_t startingSector, int64_t sectorCount, TByteDynArray& buffer,
                     bool useContainers) {
  if (drive == nullptr || sectorCount <= 0) return 0;
  const uint64_t bytesPerSector = static_cast<uint64_t>(Drives.GetBytesPerSector(drive));
  if (static_cast<uint64_t>(sectorCount) > buffer.size() / bytesPerSector) return 0;
  return ReadSectors(drive, startingSector, sectorCount, buffer.data(), useContainers);
}

bool OpenReadDevice(const std::string& drive) {
  std::lock_guard<std::recursive_mutex> guard(SectorLock());
  std::vector<TReadSectorInfo>& handles = ReadHandles();
  if (!handles.empty() && handles.front().LastDrive == drive) return handles.front().hFile.Valid();
  // A failed open stays failed only until another Drive is read.
  if (!handles.empty() && !handles.front().hFile.Valid()) handles.erase(handles.begin());
  for (size_t i = 0; i < handles.size(); ++i) {
    if (handles[i].LastDrive != drive) continue;
    std::rotate(handles.begin(), handles.begin() + static_cast<long>(i), handles.begin() + static_cast<long>(i) + 1);
    return handles.front().hFile.Valid();
  }
  if (handles.size() >= kReadHandles) handles.pop_back();
  TReadSectorInfo info;
  info.hFile = platform::TDeviceHandle::OpenForReading(platform::ResolveDriveValue(drive));
  info.LastDrive = drive;  // also after a failed open: it stays failed until another Drive is read
  handles.insert(handles.begin(), std::move(info));
  return handles.front().hFile.Valid();
}

const std::string& ReadDeviceName() { return ReadInfo().LastDrive; }

void CloseReadDevice() {
  std::lock_guard<std::recursive_mutex> guard(SectorLock());
  for (TReadSectorInfo& info : ReadHandles()) info.hFile.Close();
  ReadHandles().clear();
}

uint32_t ReadSectorsFromDevice(const std::string& drive, uint64_t startingSector, uint64_t sectorCount,
                               void* buffer, uint32_t bytesPerSector) {
  std::lock_guard<std::recursive_mutex> guard(SectorLock());
  if (buffer == nullptr || sectorCount == 0) return 0;
  try {
    const uint64_t b = bytesPerSector == 0 ? 512 : bytesPerSector;
    if (sectorCount > kMaxDeviceRead / b) return 0;
    const uint64_t length = b * sectorCount;
    if (startingSector > static_cast<uint64_t>(INT64_MAX) / b) return 0;
    if (Drives.GetDriveRAM(drive, startingSector, sectorCount, buffer, static_cast<uint32_t>(b))) {
      PumpEvents();
      return static_cast<uint32_t>(length);
    }
    if (!OpenReadDevice(drive)) return 0;
    int64_t got = ReadInfo().hFile.ReadAt(startingSector * b, buffer, static_cast<size_t>(length));
    return got <= 0 ? 0 : static_cast<uint32_t>(got);
  } catch (...) {
    return 0;
  }
}

bool OpenWriteDevice(const std::string& drive) {
  std::lock_guard<std::recursive_mutex> guard(SectorLock());
  TReadSectorInfo& info = WriteInfo();
  if (drive == info.LastDrive) return info.hFile.Valid();
  CloseWriteDevice();
  info.hFile = platform::TDeviceHandle::OpenForWriting(platform::ResolveDriveValue(drive));
  info.LastDrive = drive;
  return info.hFile.Valid();
}

void CloseWriteDevice() {
  std::lock_guard<std::recursive_mutex> guard(SectorLock());
  TReadSectorInfo& info = WriteInfo();
  info.hFile.Close();
  info.LastDrive.clear();
}

uint32_t WriteSectors(const std::string& drive, uint64_t startingSector, uint64_t sectorCount, const void* buffer,
                      uint32_t bytesPerSector) {
  std::lock_guard<std::recursive_mutex> guard(SectorLock());
  if (buffer == nullptr || sectorCount == 0 || bytesPerSector == 0) return 0;
  try {
    const uint64_t b = bytesPerSector;
    if (sectorCount > UINT32_MAX / b) return 0;  // the byte count must fit the result
    if (startingSector > static_cast<uint64_t>(INT64_MAX) / b) return 0;
    const uint64_t offset = startingSector * b, length = sectorCount * b;
    if (!OpenWriteDevice(drive)) return 0;
    // Never grow a file or write past a device's end.
    const int64_t size = WriteInfo().hFile.Size();
    if (size < 0 || offset > static_cast<uint64_t>(size) || length > static_cast<uint64_t>(size) - offset) return 0;
    int64_t put = WriteInfo().hFile.WriteAt(offset, buffer, static_cast<size_t>(length));
    return put <= 0 ? 0 : static_cast<uint32_t>(put);
  } catch (...) {
    return 0;
  }
}

void CloseDevices() {
  CloseReadDevice();
  CloseWriteDevice();
}

// ---- Byte decoding ----

uint64_t ReadIntFromBuffer(const uint8_t* data, size_t size, int64_t offset, int64_t length, uint8_t byteOrder) {
  if (data == nullptr || offset < 0 || length < 1 || length > 8) return 0;
  if (static_cast<uint64_t>(offset) >= size || static_cast<uint64_t>(length) > size - static_cast<uint64_t>(offset))
    return 0;
  uint64_t result = 0;
  if (byteOrder == 1) {
    for (int64_t k = length - 1; k >= 0; --k) result = (result << 8) | data[offset + k];
  } else {
    for (int64_t k = 0; k < length; ++k) result = (result << 8) | data[offset + k];
  }
  return result;
}

int64_t ReadSignedIntFromBuffer(const uint8_t* data, size_t size, int64_t offset, int64_t length) {
  uint64_t r = ReadIntFromBuffer(data, size, offset, length, 1);
  if (length < 1 || length > 8 || data == nullptr || offset < 0 || static_cast<uint64_t>(offset) >= size ||
      static_cast<uint64_t>(length) > size - static_cast<uint64_t>(offset))
    return static_cast<int64_t>(r);
  if ((data[offset + length - 1] & 0x80) == 0) return static_cast<int64_t>(r);
  if (length < 8) r |= ~uint64_t{0} << (8 * length);
  // 1- to 3-byte negatives come back as their 32-bit pattern (the data-run decoding works on the low
  // 32 bits there); 4 to 8 bytes as a full 64-bit negative number.
  if (length <= 3) r += 0x100000000ull;
  return static_cast<int64_t>(r);
}

uint16_t GetFAT12Entry(uint8_t first, uint8_t second, bool isEven) {
  uint32_t v = isEven ? first + 256u * (second & 0x0Fu) : (first >> 4) + 16u * second;
  return static_cast<uint16_t>(v & 0x0FFFu);
}

uint16_t BytesToWord(uint8_t low, uint8_t high) { return static_cast<uint16_t>(low | (high << 8)); }

uint32_t BytesToLongWord(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t{b0} | (uint32_t{b1} << 8) | (uint32_t{b2} << 16) | (uint32_t{b3} << 24);
}

uint32_t SetBit(uint32_t value, int bit, bool state) {
  if (bit < 0 || bit > 31) return value;
  return state ? value | (1u << bit) : value & ~(1u << bit);
}

bool IsBitSet(uint32_t value, int bit) { return bit >= 0 && bit <= 31 && ((value >> bit) & 1u) != 0; }

std::string OemCharToAnsi(uint8_t ch) {
  if (ch < 0x80) return std::string(1, static_cast<char>(ch));
  // The OEM code page configured for on-disk names (CP437 unless the program sets another).
  const std::string codePage = OemCodePage();
  iconv_t cd = codePage.empty() ? reinterpret_cast<iconv_t>(-1) : iconv_open("UTF-8", codePage.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return "?";
  char in[1] = {static_cast<char>(ch)};
  char out[8] = {};
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1, outLeft = sizeof(out);
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "?";
  return std::string(out, sizeof(out) - outLeft);
}
