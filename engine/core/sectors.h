#pragma once
// The one sector-read routine of the engine and the byte decoding every reader shares.
//
// Readers never open devices: they read through ReadSectors, which hands container drives (X-RAID,
// Storage Spaces, LVM, RAID, virtual-machine disks) to their layers and reads plain disks, volumes and
// image files itself through a few cached read-only handles. Every failure reads as 0 bytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

// Reads `sectorCount` sectors starting at the absolute device sector `startingSector` (callers pass
// FirstSector + relative sector) into `buffer`, which must hold sectorCount x sector size bytes.
// Returns the bytes read; 0 means failure. With `useContainers` false an X-RAID, Storage Spaces, LVM or
// RAID drive is read from its underlying Drive directly; virtual-machine drives are always followed.
uint32_t ReadSectors(PDriveInfo drive, int64_t startingSector, int64_t sectorCount, void* buffer,
                     bool useContainers = true);

// As above, into a byte vector that must already hold at least sectorCount x sector size bytes; a
// smaller vector is refused (0) instead of being overrun.
uint32_t ReadSectors(PDriveInfo drive, int64_t startingSector, int64_t sectorCount, TByteDynArray& buffer,
                     bool useContainers = true);

// Raw read from the device or file that a Drive value names. A bytesPerSector of 0 counts as 512; more
// than 1 GiB in one read is refused.
uint32_t ReadSectorsFromDevice(const std::string& drive, uint64_t startingSector, uint64_t sectorCount,
                               void* buffer, uint32_t bytesPerSector);

// The cached read handles, one per Drive value, the 16 most recently read kept open (an array's members
// are read in turn). A failed open stays failed for that Drive value until another one is read or the
// handles are closed.
bool OpenReadDevice(const std::string& drive);
void CloseReadDevice();
// The Drive value read last; empty when no handle is open.
const std::string& ReadDeviceName();

// Raw write, only for the engineer-mode RAID test tool (which asks the user first). Refuses writes past
// the end of the device or file.
uint32_t WriteSectors(const std::string& drive, uint64_t startingSector, uint64_t sectorCount,
                      const void* buffer, uint32_t bytesPerSector);
bool OpenWriteDevice(const std::string& drive);
void CloseWriteDevice();

// Closes every cached handle.
void CloseDevices();

// Forgets the last failed read (tests, and a fresh start of the drive list).
void ResetLastFailedRead();

// ---- Container layers ---------------------------------------------------------------------------------
// The RAID engine, X-RAID, Storage Spaces, LVM and virtual-disk layers install their sector readers here
// when they initialise; a missing layer reads as 0 bytes.
using TContainerReader = std::function<uint32_t(PDriveInfo drive, int64_t startingSector, int64_t sectorCount,
                                                void* buffer)>;
struct TContainerReaders {
  TContainerReader XRaid;
  TContainerReader WSS;
  TContainerReader LVM;
  TContainerReader Raid;
  TContainerReader VM;
  // The raw read of plain drives; empty = ReadSectorsFromDevice. Tests install a scripted device here to
  // show how ReadSectors treats a device that refuses reads.
  std::function<uint32_t(const std::string& drive, uint64_t startingSector, uint64_t sectorCount, void* buffer,
                         uint32_t bytesPerSector)>
      Device;
};
TContainerReaders& ContainerReaders();

// ---- Byte decoding ----------------------------------------------------------------------------------

// An unsigned integer of 1 to 8 bytes at `offset`; byteOrder 1 = little-endian, anything else big-endian.
// 0 when the read would leave the buffer or the length is outside 1..8.
uint64_t ReadIntFromBuffer(const uint8_t* data, size_t size, int64_t offset, int64_t length, uint8_t byteOrder);
inline uint64_t ReadIntFromBuffer(const TByteDynArray& buffer, int64_t offset, int64_t length, uint8_t byteOrder) {
  return ReadIntFromBuffer(buffer.data(), buffer.size(), offset, length, byteOrder);
}

// A little-endian signed integer of 1 to 8 bytes. A negative value of 1 to 3 bytes comes back as its
// 32-bit two's-complement pattern with the upper 32 bits zero (0xFF gives 0xFFFFFFFF); 4 to 8 bytes
// come back sign-extended to 64 bits.
int64_t ReadSignedIntFromBuffer(const uint8_t* data, size_t size, int64_t offset, int64_t length);
inline int64_t ReadSignedIntFromBuffer(const TByteDynArray& buffer, int64_t offset, int64_t length) {
  return ReadSignedIntFromBuffer(buffer.data(), buffer.size(), offset, length);
}

// The 12-bit FAT12 entry held in two bytes: an even entry uses all of `first` and the low nibble of
// `second`, an odd one the high nibble of `first` and all of `second`.
uint16_t GetFAT12Entry(uint8_t first, uint8_t second, bool isEven);

uint16_t BytesToWord(uint8_t low, uint8_t high);
uint32_t BytesToLongWord(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

// Bits 0 to 31; other bit numbers leave the value unchanged (SetBit) or read as false (IsBitSet).
uint32_t SetBit(uint32_t value, int bit, bool state);
bool IsBitSet(uint32_t value, int bit);

// One character of the configured OEM code page (SetOemCodePage; CP437 by default) as UTF-8 text; "?"
// when the code page cannot decode it alone.
std::string OemCharToAnsi(uint8_t ch);
