#pragma once
// The carving step of deep analysis over plain byte blocks: recognises file headers with the signature
// table, decides where each carved file ends, and reports every carved file through a callback. It knows
// nothing of drives or the file list, so it can be driven from a disk, an image in memory or a fuzzer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Carved files are cut to this length.
inline constexpr int64_t kMaxCarvedFileSize = 2147483648LL;

struct TCarvedFile {
  int64_t FirstSector = 0;  // first sector, relative to the scanned region
  int64_t Size = 0;         // length in bytes
  int TypeRow = 0;          // first signature row of the file's extension
  int Number = 1;           // 1-based count of files of this type in the scan
};

class TCarvingScanner {
 public:
  // Asked before a carved file is added; unset = every type is kept.
  std::function<bool(const std::string& ext)> OnCanFileBeAdded;
  // The scan goes on only while this answers true (the analysis flag); unset = always.
  std::function<bool()> CanContinue;
  // Lets pending window messages run.
  std::function<void()> Pump;
  // A carved file was accepted.
  std::function<void(const TCarvedFile&)> OnFileAdded;

  // Starts a scan of sectors of `bytesPerSector` bytes; false when the table is empty or the size unusable.
  bool Reset(uint32_t bytesPerSector);
  // The size of what is scanned (0 = unknown, as after Reset): a RIFF file (WAV, AVI, ANI) whose header
  // gives a length that fits in it ends at that length.
  void SetRegionSectors(int64_t sectors) { regionSectors_ = sectors > 0 ? sectors : 0; }

  // Examines the sector that starts at buf[start]; `sector` is its number in the scanned region. `buf` should
  // hold the following sectors too: end patterns and icon directories may reach into them.
  void ScanSector(std::span<const uint8_t> buf, size_t start, int64_t sector);

  // Ends the scan: a file still open ends with sector `lastSector`.
  void Finish(int64_t lastSector);

  bool FileOpen() const { return fileOpen_; }
  int64_t OpenFileFirstSector() const { return firstSector_; }
  // Files added per signature row in this scan (only the first row of each extension counts).
  const std::vector<int>& FileTypes() const { return fileTypes_; }
  uint32_t BytesPerSector() const { return bps_; }

 private:
  void CloseCurrentFile(int64_t sector);
  void AddFoundFile(int64_t size);
  void TryIcon(std::span<const uint8_t> buf, size_t start, int64_t sector, int row, bool cursor);
  void TakeRiffLength(std::span<const uint8_t> buf, size_t start, int64_t sector);
  void CheckSameSignatures(std::span<const uint8_t> buf, size_t start);
  void CheckDuplicateBeginData(std::span<const uint8_t> buf, size_t start);
  void CheckEndData(std::span<const uint8_t> buf, size_t start, int64_t sector);
  void CheckTruncate(std::span<const uint8_t> buf, size_t start, int64_t sector);
  void CheckZipEndRecord(std::span<const uint8_t> buf, size_t start, int64_t sector);
  bool ContinueScan() const { return !CanContinue || CanContinue(); }

  uint32_t bps_ = 0;
  // Rows whose header can start with a given byte (first byte fixed or any), in table order.
  std::array<std::vector<uint8_t>, 256> candidates_;
  std::vector<int> firstRowOfExt_;  // per row: the first row with the same extension
  std::vector<uint8_t> zipEndRow_;  // per row: the open file ends 22 bytes after a ZIP end record
  int icoRow_ = -1;
  int curRow_ = -1;
  std::vector<uint8_t> riffRow_;  // per row: the header is a RIFF header (WAV, AVI, ANI)
  int64_t regionSectors_ = 0;

  // State of the scan and of the file being carved.
  std::vector<int> fileTypes_;
  bool fileOpen_ = false;
  int64_t firstSector_ = 0;
  int predNumberSignature_ = 0;
  bool sameSignaturesFound_ = false;
  bool checkedForHalfFile_ = false;
  int64_t eofSize_ = 0;
  bool lastByteIsNil_ = false;
  int64_t knownEndSector_ = 0;  // the first sector after a file whose length its header gave; 0 = none
};

// Reads `count` sectors from `first` into `out`; returns the bytes read (0 = failure).
using TCarvingRead = std::function<uint64_t(int64_t first, int64_t count, uint8_t* out)>;

struct TCarvingRegionResult {
  bool Completed = false;       // the scan ran to its end (not cancelled); also when no buffer could be had
  int64_t LastSector = 0;       // last sector examined
};

// Drives a scanner over sectors 0 .. sectorsCount-1 in sequential reads of 256 sectors. Each block is
// examined with a few following sectors kept behind it in the buffer, so end patterns and icon directories
// that cross a block boundary are still seen; sectors that cannot be read are examined as zeros. `progress`
// gets the fraction done after each block. Ends the scan with Finish unless it was cancelled.
TCarvingRegionResult CarveRegion(TCarvingScanner& scanner, int64_t sectorsCount, const TCarvingRead& read,
                                 const std::function<void(double)>& progress = {});

inline constexpr int64_t kCarvingBlockSectors = 256;
inline constexpr int64_t kCarvingLookaheadSectors = 16;
