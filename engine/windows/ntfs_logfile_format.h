#pragma once
// The NTFS journal ($LogFile) as plain functions over byte buffers: restart pages, the update sequence of
// journal pages, the search for log records that carry or change whole file-record images, and the replay
// that brings each image up to date. Nothing here reads a disk: the reader (ntfs_logfile.cpp) feeds these
// with the pages of the journal it read through the file-data path. Every field is checked against the
// buffer it comes from, and every loop and size is bounded, since the journal is whatever the disk holds.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/core/drive_model.h"

namespace ntfs {

// Journal geometry used when a restart page does not give a usable value.
constexpr int64_t kDefaultLogFileSize = 0x4000000;
constexpr uint32_t kDefaultLogPageSize = 4096;
constexpr uint16_t kDefaultLogPageDataOffset = 64;
// The log page sizes taken from a restart page: anything outside keeps the default.
constexpr uint32_t kMinLogPageSize = 512;
constexpr uint32_t kMaxLogPageSize = 65536;
// Pages read at once, the most reads of one scan, the most record tries in one buffer.
constexpr int kLogPagesPerRead = 32;
constexpr int kMaxLogReads = 2049;
constexpr int kMaxLogAttemptsPerBuffer = 65537;
// Bytes of a log record's fixed header and client-data header the scan reads.
constexpr int64_t kLogRecordHeaderSize = 88;

// Whether the four bytes at `start` are "RSTR", "RCRD" or "CHKD".
bool IsLogPageSignature(const uint8_t* data, size_t size, size_t start);

// Applies the update sequence of one journal page at `start` (`pageSize` bytes) in place. Only pages with a
// journal signature and an update sequence that lies inside the page are touched; a protected pair that
// does not match the sequence number is left as read.
void ApplyLogPageFixups(uint8_t* data, size_t size, size_t start, uint32_t pageSize);

// Parses a restart page at `start` into `info` (which holds the defaults on entry). False when fewer than
// 26 bytes follow `start`, the signature is neither "RSTR" nor "CHKD", or the restart area it points to has
// fewer than 40 bytes in the buffer. A log page size is taken only from 512 to 65,536 and as a multiple of
// 512; a page data offset only as a non-zero multiple of 8 below the page size.
bool ParseRestartPage(const uint8_t* data, size_t size, size_t start, TNTFSLogInfo& info);

// One log record the scan keeps.
struct TLogRecord {
  int64_t FilePos = 0;     // byte position of the record in the journal
  int32_t RecordSize = 0;  // client data length + 48
  int64_t LSNNumber = 0;
  uint16_t RedoOP = 0;
  uint16_t UndoOP = 0;
  uint16_t RecordOffset = 0;
  uint16_t AttrOffset = 0;
  uint16_t MFTClusterIndex = 0;
  uint32_t TargetVCN = 0;
  uint32_t TargetLCN = 0;
  std::vector<uint8_t> RedoBuf;
};
using TLogRecords = std::vector<TLogRecord>;

// A record whose redo data is a whole file-record image ("FILE"); the image is RedoBuf, replayed in place.
struct TLogFile {
  int64_t MaxFilePos = 0;  // where the records that may update this image end (0 = none); see SetLogFileRanges
  TLogRecord LogRecord;
};
using TLogFiles = std::vector<TLogFile>;

// The five (redo, undo) operation pairs the scan keeps: initialize file record segment / no-op (2, 0),
// create / delete attribute (5, 6), update resident value (7, 7), update mapping pairs (9, 9) and set new
// attribute sizes (11, 11).
bool IsTrackedLogOperation(uint16_t redo, uint16_t undo);

// Parses the log record at `p` of `buf`, which holds the journal from position `filePos` - `p` on. A record
// or record header that crosses a page boundary is read with the next page's header (the page data offset
// of `info`) cut out. `needMore` is set when the buffer ends before the record does. A record longer than
// `mftRecordSize` + 88 bytes, with a malformed header or an untracked operation pair is refused.
bool ParseLogRecord(const std::vector<uint8_t>& buf, size_t p, int64_t filePos, const TNTFSLogInfo& info,
                    int64_t mftRecordSize, TLogRecord& record, bool& needMore);

// Searches `buf` (journal pages from page `page` on) for log records from `p` on, every 8 bytes, at most
// kMaxLogAttemptsPerBuffer tries; kept records go to `images` (redo data starting "FILE") or `records`.
// `p` ends past the last record read, or at the record that needs more data than the buffer holds. Records
// stop being kept (the search still advances) once `budget` bytes of redo data were kept.
void ParseLogRecordsInBuffer(const std::vector<uint8_t>& buf, int64_t page, int64_t& p, const TNTFSLogInfo& info,
                             int64_t mftRecordSize, TLogRecords& records, TLogFiles& images, int64_t& budget);

// For each image, MaxFilePos := the nearest position of a later image of the same target (target VCN and
// LCN); failing that, the first image of that target in the journal (the journal is circular); else 0.
void SetLogFileRanges(TLogFiles& images);

// Replaces the image's bytes from RecordOffset + AttrOffset by the redo data (zero-filling a gap, growing
// the image where the redo data reaches beyond it); the image never grows past `maxSize` bytes.
void ApplyRedoData(std::vector<uint8_t>& image, const TLogRecord& record, int64_t maxSize);
// For a 24-byte redo of new sizes over a $DATA attribute at RecordOffset: its last VCN, allocated, data
// and initialized sizes.
void ApplySetNewAttributeSizes(std::vector<uint8_t>& image, const TLogRecord& record);
// ApplySetNewAttributeSizes for operation 11, ApplyRedoData for any other; nothing for an empty redo.
void ApplyLogRecord(std::vector<uint8_t>& image, const TLogRecord& record, int64_t maxSize);

// The replay of the images over the records (which are in journal order). `between` runs after each image
// and returns false to stop.
class TLogReplay {
 public:
  TLogReplay(const TLogRecords& records, int64_t maxSize);
  // The records after the image up to its MaxFilePos (when that lies after it), while they share the image's
  // MFT cluster index; records of the same target with a larger LSN are applied and raise `lsn`.
  void ApplyLaterLogRecords(TLogFile& image, int64_t& lsn) const;
  // For an image whose MaxFilePos lies before it: the same from the journal's start up to MaxFilePos.
  void ApplyWrappedLogRecords(TLogFile& image, int64_t& lsn) const;
  void ReplayLogFileImages(TLogFiles& images, const std::function<bool()>& between) const;

 private:
  void ApplyRange(TLogFile& image, size_t from, size_t to, int64_t& lsn) const;
  const TLogRecords& records_;
  int64_t maxSize_;
  std::vector<size_t> runEnd_;  // index of the first later record with another MFT cluster index
  std::vector<std::pair<uint64_t, size_t>> byTarget_;  // (target, record index), sorted
};

}  // namespace ntfs
