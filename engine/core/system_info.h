#pragma once
// Facts about the computer the program runs on: names of the computer, the user, the operating system
// and the processor, the installed memory (the limit of the guarded buffer sizing), and the model and
// serial number of each whole disk. Everything comes from files the caller can point elsewhere (tests
// use fake trees); no command is ever sent to a disk.
#include <cstddef>
#include <cstdint>
#include <string>

struct TSystemInfo {
  std::string sComputerName;
  std::string sUserName;
  std::string sOSName;
  std::string sCPUName;
  uint64_t iRamSize = 0;  // installed physical memory in bytes
};

// Filled once when the main window is first shown; empty and 0 before.
extern TSystemInfo SystemInfo;

struct TSystemRoots {
  std::string OsRelease = "/etc/os-release";
  std::string CpuInfo = "/proc/cpuinfo";
};
TSystemRoots& SystemRoots();

// Builds the record in the order computer name, user name, system name, processor name, memory.
TSystemInfo ReadSystemInfo();
// Stores a record in SystemInfo and hands its memory figure to the guarded buffer sizing.
void StoreSystemInfo(const TSystemInfo& info);

std::string GetLocalComputerName();
std::string GetLocalUserName();
std::string GetOSName();         // PRETTY_NAME of os-release, else NAME and VERSION; "" when unknown
std::string GetProcessorName();  // "model name" of cpuinfo (else "Hardware", "cpu model", "Processor")
uint64_t GetTotalPhysicalMemory();

// Model and serial of the Nth whole disk of the catalog, from its sysfs attributes; empty when unknown.
void GetDiskIdentify(int32_t diskNumber, std::string& model, std::string& serial);
// Second sources: the vendor/name attributes and the SCSI unit-serial page.
std::string GetDiskModel(int32_t diskNumber);
std::string GetDiskSerialNumber(int32_t diskNumber);

// An ATA identify string: two characters per little-endian word, the first in the high byte; trimmed;
// empty when it holds a NUL or reads "NULL".
std::string GetIdentifyString(const uint8_t* data, size_t length);
