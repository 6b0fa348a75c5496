/*
 * Parses HFS+ records out of byte buffers: the volume header and its forks, B-tree node
 * descriptors and header records, index pointers, catalog leaf records, extents-overflow leaves
 * and attribute nodes. ParseLeafRecords is the main path. It walks a leaf's records by their key
 * lengths, turns folder and file records into TFile entries, and turns thread records into names
 * for those entries or into a separate thread list. Fits guards each record before its fields are
 * read, so damaged input ends parsing at that point. Records past a node's record count are parsed
 * as deleted, under stricter checks.
 */
#include "foundation/text.h"
#include "engine/apple/hfs_format.h"

#include <algorithm>

#include "engine/core/datetime.h"
#include "engine/core/sectors.h"

namespace hfs {
namespace {

constexpr uint8_t kBE = 0;
// Seconds from 1904-01-01 to 1970-01-01.
constexpr double kHFSEpochToUnix = 2082844800.0;

uint64_t BE(const uint8_t* data, size_t size, int64_t offset, int64_t length) {
  return ReadIntFromBuffer(data, size, offset, length, kBE);
}

// True when [offset, offset + length) lies inside `size` bytes. Negative values fail, and the
// subtraction avoids overflow. E.g. with size 512 and offset 500, length 12 fits but 13 does not.
bool Fits(size_t size, int64_t offset, int64_t length) {
  return offset >= 0 && length >= 0 && static_cast<uint64_t>(offset) <= size &&
         static_cast<uint64_t>(length) <= size - static_cast<uint64_t>(offset);
}

// Joins a high surrogate and a following low one into one code point: D83D DE00 gives 0x1F600. A
// lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;  // a lone surrogate cannot be written as UTF-8
    }
    AppendUtf8(out, u);
  }
  return out;
}

// The parent is the key's parent number; ApplyThreadName later matches it, together with
// FirstCluster, against thread records.
TFile NewEntry(uint32_t parent, const std::string& name, bool deleted) {
  TFile f;
  TFiles::ClearInfo(f.FileInfo, -1);
  f.ParentCluster = parent;
  f.FileInfo.strName = name;
  f.FileInfo.blnDeleted = deleted;
  return f;
}

// The creation, modification and access dates sit 12, 16 and 24 bytes into both folder and file
// records, so this one helper serves both.
void ReadDates(const uint8_t* data, size_t size, int64_t pos, TTimeStamp& ts) {
  ts.dtCreated = HFSDateToDateTime(static_cast<uint32_t>(BE(data, size, pos + 12, 4)));
  ts.dtModified = HFSDateToDateTime(static_cast<uint32_t>(BE(data, size, pos + 16, 4)));
  ts.dtAccessed = HFSDateToDateTime(static_cast<uint32_t>(BE(data, size, pos + 24, 4)));
}

// Returns false when the record runs past the buffer (parsing of the node ends).
bool ParseFolderRecord(const uint8_t* data, size_t size, int64_t& pos, uint32_t parent, const std::string& name,
                       bool deleted, TFileArray& entries) {
  // The folder's own catalog number becomes FirstCluster, which is what children's ParentCluster
  // values refer to.
  if (!Fits(size, pos, kFolderRecordSize)) return false;
  const uint32_t id = static_cast<uint32_t>(BE(data, size, pos + 8, 4));
  if (deleted && (id == 0 || BE(data, size, pos + 84, 4) != 0)) return true;  // not sound: step on by the type
  TFile f = NewEntry(parent, name, deleted);
  f.FileInfo.blnFolder = true;
  f.FileInfo.FirstCluster = id;
  ReadDates(data, size, pos, f.FileInfo.TimeStamp);
  entries.push_back(std::move(f));
  pos += kFolderRecordSize;
  return true;
}

// Besides the folder fields, a file entry keeps its data fork's logical size and, in
// FirstClusters[0], the node it was found in. A size above INT64_MAX is stored as 0.
bool ParseFileRecord(int64_t nodeNumber, const uint8_t* data, size_t size, int64_t& pos, uint32_t parent,
                     const std::string& name, bool deleted, TFileArray& entries, HardLinks* links) {
  FileRecord r;
  if (!ReadFileRecord(data, size, pos, r)) return false;
  // A deleted candidate also needs zero words at offsets 4 and 84 and a nonzero ID; otherwise it
  // is skipped, as in ParseFolderRecord.
  if (deleted && (BE(data, size, pos + 4, 4) != 0 || r.ID == 0 || BE(data, size, pos + 84, 4) != 0)) return true;
  TFile f = NewEntry(parent, name, deleted);
  f.FileInfo.blnFolder = false;
  f.FileInfo.FirstCluster = r.ID;
  f.FileInfo.aSize = r.Data.LogicalSize > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(r.Data.LogicalSize);
  f.FileInfo.Atributes.blnCompressed = r.Compressed();
  f.FileInfo.FirstClusters.push_back(nodeNumber);
  ReadDates(data, size, pos, f.FileInfo.TimeStamp);
  // The link is remembered by its index in `entries`, taken before the push, together with its
  // Special word, so that the caller can later give it the data of the file it stands for.
  if (links != nullptr && r.HardLink()) links->push_back({entries.size(), r.Special});
  entries.push_back(std::move(f));
  pos += kFileRecordSize;
  return true;
}

// A thread's key parent is the catalog number the thread belongs to, so it becomes the thread's
// ID. The record itself gives the real parent and the full name. Type 3 marks a folder thread.
bool ParseThreadRecord(const uint8_t* data, size_t size, int64_t& pos, int type, uint32_t keyParent, bool deleted,
                       TFileArray& entries, ThreadRecords& threads) {
  if (!Fits(size, pos, 10)) return false;
  const int64_t chars = static_cast<int64_t>(BE(data, size, pos + 8, 2));
  // A name length that runs past the buffer ends the node rather than being cut short.
  if (!Fits(size, pos + 10, 2 * chars)) return false;
  ThreadRecord t;
  t.ID = keyParent;
  t.ParentID = static_cast<uint32_t>(BE(data, size, pos + 4, 4));
  t.Folder = type == 3;
  t.Name = ReadCatalogName(data, size, pos + 10, 2 * chars, deleted);
  pos += 10 + 2 * chars;
  // The name goes to an entry already parsed from this node when one matches; otherwise the thread
  // is kept for later matching.
  if (!ApplyThreadName(t, entries)) AddThreadRecord(t, threads);
  return true;
}

// True for an empty name or one of spaces and control characters only; ApplyThreadName keeps the
// entry's own name in that case.
bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

bool IsHFSSignature(const uint8_t* data, size_t size, int64_t start) {
  if (!Fits(size, start + kVolumeHeaderOffset, 2)) return false;
  const uint64_t sig = BE(data, size, start + kVolumeHeaderOffset, 2);
  return sig == kSignatureHFSPlus || sig == kSignatureHFSX;
}

// The logical size is the first 8 bytes. From offset 16 come kExtentsPerRecord pairs of (start
// block, block count), 4 bytes each.
bool ReadForkRecord(const uint8_t* data, size_t size, int64_t offset, ForkRecord& fork) {
  fork = ForkRecord();
  if (!Fits(size, offset, kForkRecordSize)) return false;
  fork.LogicalSize = BE(data, size, offset, 8);
  for (int i = 0; i < kExtentsPerRecord; ++i) {
    fork.Extents[i].Start = static_cast<uint32_t>(BE(data, size, offset + 16 + 8 * i, 4));
    fork.Extents[i].Count = static_cast<uint32_t>(BE(data, size, offset + 20 + 8 * i, 4));
  }
  return true;
}

// 512 bytes must fit from the header's start, so every fork read below fits. The five special-file
// forks lie 80 bytes apart from offset 112.
bool ReadVolumeHeader(const uint8_t* data, size_t size, int64_t start, VolumeHeader& h) {
  h = VolumeHeader();
  const int64_t at = start + kVolumeHeaderOffset;
  if (!Fits(size, at, 512) || !IsHFSSignature(data, size, start)) return false;
  h.Signature = static_cast<uint16_t>(BE(data, size, at, 2));
  h.JournalInfoBlock = static_cast<uint32_t>(BE(data, size, at + 12, 4));
  h.CreateDate = static_cast<uint32_t>(BE(data, size, at + 16, 4));
  h.FileCount = static_cast<uint32_t>(BE(data, size, at + 32, 4));
  h.FolderCount = static_cast<uint32_t>(BE(data, size, at + 36, 4));
  h.BlockSize = static_cast<uint32_t>(BE(data, size, at + 40, 4));
  h.TotalBlocks = static_cast<uint32_t>(BE(data, size, at + 44, 4));
  h.FreeBlocks = static_cast<uint32_t>(BE(data, size, at + 48, 4));
  ReadForkRecord(data, size, at + 112, h.Allocation);
  ReadForkRecord(data, size, at + 192, h.Extents);
  ReadForkRecord(data, size, at + 272, h.Catalog);
  ReadForkRecord(data, size, at + 352, h.Attributes);
  ReadForkRecord(data, size, at + 432, h.Startup);
  return true;
}

// The backward link at offset 4 is not read.
bool ReadNodeDescriptor(const uint8_t* data, size_t size, int64_t offset, NodeDescriptor& node) {
  node = NodeDescriptor();
  if (!Fits(size, offset, kNodeDescriptorSize)) return false;
  node.ForwardLink = static_cast<uint32_t>(BE(data, size, offset, 4));
  node.Kind = static_cast<int8_t>(BE(data, size, offset + 8, 1));
  node.Height = static_cast<uint8_t>(BE(data, size, offset + 9, 1));
  node.RecordCount = static_cast<uint16_t>(BE(data, size, offset + 10, 2));
  return true;
}

// Node sizes run from 512 to 32768 bytes in 512-byte steps: 4096 passes, 1000 does not.
bool IsValidNodeSize(uint32_t nodeSize) { return nodeSize >= 512 && nodeSize <= 32768 && nodeSize % 512 == 0; }

// The record is filled even when its node size is rejected, so a caller sees the values on false
// as well. Bit value 2 of the attributes word at offset 38 selects 2-byte key lengths.
bool ReadHeaderRecord(const uint8_t* data, size_t size, int64_t offset, HeaderRecord& h) {
  h = HeaderRecord();
  if (!Fits(size, offset, 42)) return false;
  h.TreeDepth = static_cast<uint16_t>(BE(data, size, offset, 2));
  h.RootNode = static_cast<uint32_t>(BE(data, size, offset + 2, 4));
  h.FirstLeafNode = static_cast<uint32_t>(BE(data, size, offset + 10, 4));
  h.NodeSize = static_cast<uint16_t>(BE(data, size, offset + 18, 2));
  h.TotalNodes = static_cast<uint32_t>(BE(data, size, offset + 22, 4));
  h.BigKeys = (BE(data, size, offset + 38, 4) & 2) != 0;
  return IsValidNodeSize(h.NodeSize);
}

// Each index record is a 1- or 2-byte key length, the key, then a 4-byte child node number. A
// record that does not fit, or child 0, ends the list with the children read so far.
std::vector<uint32_t> ReadIndexPointers(const uint8_t* data, size_t size, int64_t offset, int recordCount,
                                        bool bigKeys) {
  std::vector<uint32_t> result;
  int64_t pos = offset;
  const int64_t lengthBytes = bigKeys ? 2 : 1;
  for (int i = 0; i < recordCount; ++i) {
    if (!Fits(size, pos, 2)) break;
    const int64_t keyLength = static_cast<int64_t>(BE(data, size, pos, lengthBytes));
    pos += lengthBytes + keyLength;
    if (!Fits(size, pos, 4)) break;
    const uint32_t child = static_cast<uint32_t>(BE(data, size, pos, 4));
    pos += 4;
    if (child == 0) break;
    result.push_back(child);
  }
  return result;
}

// Only the top four bits of the mode count. Any value not listed, including 0, gives 0.
int ModeToFileType(uint16_t mode) {
  switch (mode & 0xF000) {
    case 0x1000: return 1;
    case 0x2000: return 2;
    case 0x4000: return 3;
    case 0x6000: return 4;
    case 0x8000: return 5;
    case 0xA000: return 6;
    case 0xC000: return 7;
    case 0xE000: return 8;
    default: return 0;
  }
}

// A zero unit before any character is skipped. The first zero after one ends a live name, but for
// a deleted record it yields an empty name. An odd last byte is ignored. Units up to 0x20 are
// trimmed from both ends, so " a " becomes "a".
std::string ReadCatalogName(const uint8_t* data, size_t size, int64_t offset, int64_t byteLength, bool deleted) {
  if (byteLength < 2 || !Fits(size, offset, byteLength)) return {};
  std::vector<uint16_t> units;
  units.reserve(static_cast<size_t>(byteLength / 2));
  for (int64_t i = 0; i < byteLength / 2; ++i) {
    const uint16_t c = static_cast<uint16_t>(BE(data, size, offset + 2 * i, 2));
    if (c != 0) {
      units.push_back(c);
    } else if (!units.empty()) {
      if (deleted) return {};
      break;
    }
  }
  size_t first = 0, last = units.size();
  while (first < last && units[first] <= 0x20) ++first;
  while (last > first && units[last - 1] <= 0x20) --last;
  return Utf16ToUtf8(std::vector<uint16_t>(units.begin() + static_cast<std::ptrdiff_t>(first),
                                           units.begin() + static_cast<std::ptrdiff_t>(last)));
}

// 0 stays 0 rather than becoming a 1904 date; 2082844800 maps to the Unix epoch.
TDateTime HFSDateToDateTime(uint32_t seconds) {
  if (seconds == 0) return 0;
  return UnixToDateTime(static_cast<double>(seconds) - kHFSEpochToUnix);
}

// Walks records back to back from `start` for `length` bytes instead of through the node's offset
// table, so leftovers in free space are found as well. Each record is a 1- or 2-byte key length, a
// key (parent number, name length, name), then a 2-byte record type.
void ParseLeafRecords(int64_t nodeNumber, const uint8_t* data, size_t size, int64_t start, int64_t length,
                      int recordCount, bool bigKeys, TFileArray& entries, ThreadRecords& threads, bool allDeleted,
                      HardLinks* links) {
  if (length <= 0 || start < 0) return;
  const int64_t end = start + length;
  const int64_t lengthBytes = bigKeys ? 2 : 1;
  int64_t pos = start;
  for (int64_t i = 0; pos < end; ++i) {
    if (!Fits(size, pos, 2)) break;
    // `allDeleted` marks every record deleted; otherwise only records at or past recordCount are,
    // since they lie beyond the live ones.
    const bool deleted = allDeleted || i >= recordCount;
    const int64_t keyLength = static_cast<int64_t>(BE(data, size, pos, lengthBytes));
    const int64_t key = pos + lengthBytes;
    if (!Fits(size, key, keyLength)) break;
    uint32_t parent = 0;
    std::string name;
    if (keyLength > 0) {
      parent = static_cast<uint32_t>(BE(data, size, key, 4));
      if (keyLength > 4) {
        const int64_t chars = static_cast<int64_t>(BE(data, size, key + 4, 2));
        // The name is capped by the key's length minus the 6 bytes of parent and count, so a wrong
        // count cannot read past the key.
        name = ReadCatalogName(data, size, key + 6, std::min(2 * chars, keyLength - 6), deleted);
      }
    }
    pos = key + keyLength;
    if (!Fits(size, pos, 2)) break;
    const int type = static_cast<int>(BE(data, size, pos, 2));
    bool go = true;
    switch (type) {
      case 1: go = ParseFolderRecord(data, size, pos, parent, name, deleted, entries); break;
      case 2: go = ParseFileRecord(nodeNumber, data, size, pos, parent, name, deleted, entries, links); break;
      case 3:
      case 4: go = ParseThreadRecord(data, size, pos, type, parent, deleted, entries, threads); break;
      // An unknown type ends the walk, since its size is unknown and the next record cannot be
      // found.
      default: go = false;
    }
    if (!go) break;
  }
}

// Searches the newest entries first for one with the thread's parent and ID. A match is claimed
// even when the thread's name is blank, and then keeps its own name.
bool ApplyThreadName(const ThreadRecord& thread, TFileArray& entries) {
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->ParentCluster != thread.ParentID || it->FileInfo.FirstCluster != thread.ID) continue;
    if (!IsBlank(thread.Name)) it->FileInfo.strName = thread.Name;
    return true;
  }
  return false;
}

// Nameless threads are dropped, and a thread with the same ID, parent and name is kept only once;
// the search is linear.
void AddThreadRecord(const ThreadRecord& thread, ThreadRecords& threads) {
  if (thread.Name.empty()) return;
  for (const ThreadRecord& t : threads)
    if (t.ID == thread.ID && t.ParentID == thread.ParentID && t.Name == thread.Name) return;
  threads.push_back(thread);
}

// The ID is at 8, owner flags and mode at 41 and 42, the Special word at 44, Finder type and
// creator at 48 and 52, and the data and resource forks at 88 and 168.
bool ReadFileRecord(const uint8_t* data, size_t size, int64_t pos, FileRecord& r) {
  r = FileRecord();
  if (!Fits(size, pos, kFileRecordSize)) return false;
  r.ID = static_cast<uint32_t>(BE(data, size, pos + 8, 4));
  r.OwnerFlags = static_cast<uint8_t>(BE(data, size, pos + 41, 1));
  r.Mode = static_cast<uint16_t>(BE(data, size, pos + 42, 2));
  r.Special = static_cast<uint32_t>(BE(data, size, pos + 44, 4));
  r.FinderType = static_cast<uint32_t>(BE(data, size, pos + 48, 4));
  r.Creator = static_cast<uint32_t>(BE(data, size, pos + 52, 4));
  ReadForkRecord(data, size, pos + 88, r.Data);
  ReadForkRecord(data, size, pos + 168, r.Resource);
  return true;
}

bool FindFileFork(const uint8_t* data, size_t size, int64_t start, bool bigKeys, uint32_t cnid, ForkRecord& fork) {
  FileRecord r;
  if (!FindFileRecord(data, size, start, bigKeys, cnid, r)) return false;
  fork = r.Data;
  return true;
}

// Steps over folder and thread records by their sizes until a file record with the wanted catalog
// number is found. An unknown type, or a record past the buffer, ends the search with false.
bool FindFileRecord(const uint8_t* data, size_t size, int64_t start, bool bigKeys, uint32_t cnid, FileRecord& record) {
  const int64_t lengthBytes = bigKeys ? 2 : 1;
  int64_t pos = start;
  while (Fits(size, pos, 2)) {
    const int64_t keyLength = static_cast<int64_t>(BE(data, size, pos, lengthBytes));
    pos += lengthBytes;
    if (!Fits(size, pos, keyLength)) break;
    pos += keyLength;
    if (!Fits(size, pos, 2)) break;
    const int type = static_cast<int>(BE(data, size, pos, 2));
    if (type == 1) {
      pos += kFolderRecordSize;
    } else if (type == 2) {
      if (!Fits(size, pos, kFileRecordSize)) break;
      if (static_cast<uint32_t>(BE(data, size, pos + 8, 4)) == cnid) return ReadFileRecord(data, size, pos, record);
      pos += kFileRecordSize;
    } else if (type == 3 || type == 4) {
      pos += 10 + 2 * static_cast<int64_t>(BE(data, size, pos + 8, 2));
    } else {
      break;
    }
  }
  return false;
}

// Records start right after the node descriptor. The key, at least 10 bytes long, gives the fork
// type, file ID and first file block covered. The 64 bytes after the key hold the extent pairs,
// and key and record must fit together or parsing stops.
std::vector<ExtentsRecord> ParseExtentsLeaf(const uint8_t* data, size_t size, int recordCount, bool bigKeys) {
  std::vector<ExtentsRecord> result;
  const int64_t lengthBytes = bigKeys ? 2 : 1;
  int64_t pos = kNodeDescriptorSize;
  for (int i = 0; i < recordCount; ++i) {
    if (!Fits(size, pos, lengthBytes)) break;
    const int64_t keyLength = static_cast<int64_t>(BE(data, size, pos, lengthBytes));
    const int64_t key = pos + lengthBytes;
    if (keyLength < 10 || !Fits(size, key, keyLength + 64)) break;
    ExtentsRecord r;
    r.ForkType = static_cast<uint8_t>(BE(data, size, key, 1));
    r.FileID = static_cast<uint32_t>(BE(data, size, key + 2, 4));
    r.StartBlock = static_cast<uint32_t>(BE(data, size, key + 6, 4));
    const int64_t rec = key + keyLength;
    for (int e = 0; e < kExtentsPerRecord; ++e) {
      r.Extents[e].Start = static_cast<uint32_t>(BE(data, size, rec + 8 * e, 4));
      r.Extents[e].Count = static_cast<uint32_t>(BE(data, size, rec + 8 * e + 4, 4));
    }
    result.push_back(r);
    pos = rec + 64;
  }
  return result;
}

// Follows the offset table at the node's end: entry i lies 2 * (i + 1) bytes before the end and
// holds its record's offset. Records must lie between the descriptor and the table; e.g. a
// 4096-byte node with 3 records keeps them below byte 4090.
std::vector<AttributeRecord> ParseAttributeNode(const uint8_t* data, size_t size, int recordCount, bool index) {
  std::vector<AttributeRecord> result;
  if (recordCount <= 0 || size < static_cast<size_t>(kNodeDescriptorSize)) return result;
  const int64_t tableEnd = static_cast<int64_t>(size);
  for (int i = 0; i < recordCount; ++i) {
    const int64_t slot = tableEnd - 2 * (int64_t{i} + 1);
    // Stops when the offset table would reach back into the descriptor.
    if (slot < kNodeDescriptorSize + 2 * int64_t{i}) break;
    const int64_t pos = static_cast<int64_t>(BE(data, size, slot, 2));
    // A record lies between the descriptor and the offset table.
    const int64_t limit = tableEnd - 2 * int64_t{recordCount};
    if (pos < kNodeDescriptorSize || !Fits(static_cast<size_t>(limit), pos, 14)) break;
    // Attribute keys always have a 2-byte length. The file ID is at 2, the start block at 6, and a
    // name of up to (keyLength - 12) / 2 units starts at 12.
    const int64_t keyLength = static_cast<int64_t>(BE(data, size, pos, 2));
    const int64_t key = pos + 2;
    if (keyLength < 12 || !Fits(static_cast<size_t>(limit), key, keyLength)) break;
    AttributeRecord r;
    r.FileID = static_cast<uint32_t>(BE(data, size, key + 2, 4));
    r.StartBlock = static_cast<uint32_t>(BE(data, size, key + 6, 4));
    const int64_t chars = std::min<int64_t>(static_cast<int64_t>(BE(data, size, key + 10, 2)), (keyLength - 12) / 2);
    for (int64_t k = 0; k < chars; ++k) r.Name.push_back(static_cast<char16_t>(BE(data, size, key + 12 + 2 * k, 2)));
    const int64_t body = key + keyLength;
    // An index record's body is only the child node number; a leaf's body starts with its record
    // type.
    if (index) {
      if (!Fits(static_cast<size_t>(limit), body, 4)) break;
      r.Child = static_cast<uint32_t>(BE(data, size, body, 4));
    } else {
      if (!Fits(static_cast<size_t>(limit), body, 4)) break;
      r.Type = static_cast<uint32_t>(BE(data, size, body, 4));
      // Only this record type carries its value in the node. The length is 12 bytes into the body,
      // and ValueOffset, an offset into `data`, points at the bytes that follow at 16.
      if (r.Type == 0x10) {
        if (!Fits(static_cast<size_t>(limit), body, 16)) break;
        r.ValueLength = static_cast<uint32_t>(BE(data, size, body + 12, 4));
        r.ValueOffset = body + 16;
        if (!Fits(static_cast<size_t>(limit), r.ValueOffset, r.ValueLength)) break;
      }
    }
    result.push_back(std::move(r));
  }
  return result;
}

// Compares by file ID, then by name unit by unit, then by start block, and returns -1, 0 or 1.
int CompareAttributeKeys(uint32_t fileA, const std::u16string& nameA, uint32_t blockA, uint32_t fileB,
                         const std::u16string& nameB, uint32_t blockB) {
  if (fileA != fileB) return fileA < fileB ? -1 : 1;
  if (const int c = nameA.compare(nameB); c != 0) return c < 0 ? -1 : 1;
  if (blockA != blockB) return blockA < blockB ? -1 : 1;
  return 0;
}

}  // namespace hfs
