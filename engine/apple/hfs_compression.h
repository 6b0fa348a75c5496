#pragma once
// Files that HFS+ stores compressed (the "com.apple.decmpfs" extended attribute): the attribute's header,
// the block table of a compressed resource fork, and the two codecs found on real volumes, zlib (through
// the system library) and LZVN. Every decoder is bounded by the output size the caller expects and by its
// input; nothing here reads a disk or throws.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hfs {

// Each block of a compressed resource fork stands for this many bytes of the file (the last one fewer).
constexpr uint64_t kCompressedBlockSize = 65536;

// The compression types of the attribute's header that this reader understands.
enum class DecmpfsType : uint32_t {
  InlineRaw = 1,      // the file's bytes follow the header
  InlineZlib = 3,     // one zlib stream follows the header
  ResourceZlib = 4,   // zlib blocks in the resource fork, behind a resource map
  InlineLZVN = 7,     // one LZVN stream follows the header
  ResourceLZVN = 8,   // LZVN blocks in the resource fork, behind a table of offsets
};

struct DecmpfsHeader {
  uint32_t Type = 0;
  uint64_t Size = 0;   // bytes of the uncompressed file
};

// The 16-byte header at the start of the attribute's value ("fpmc", type, size; little-endian).
bool ReadDecmpfsHeader(const uint8_t* data, size_t size, DecmpfsHeader& header);
// Whether the type is one of the above.
bool IsKnownDecmpfsType(uint32_t type);
bool IsResourceType(uint32_t type);

// zlib: inflates one stream into `out` (cleared first), stopping at `limit` bytes. False when the stream
// is damaged or ends early (what was inflated stays in `out`).
bool InflateZlib(const uint8_t* in, size_t inSize, size_t limit, std::vector<uint8_t>& out);

// LZVN: decodes one stream into `out` (cleared first), at most `limit` bytes. The stream ends at its
// end-of-stream opcode, at `limit` or at the end of the input. False on a damaged stream: an undefined
// opcode, a match reaching before the start, literals past the input.
bool DecodeLZVN(const uint8_t* in, size_t inSize, size_t limit, std::vector<uint8_t>& out);

// One compressed chunk (the inline value after the header, or one block of the resource fork) of a file of
// the given type, into at most `limit` bytes. A chunk may be stored as is: zlib marks that with a first
// byte whose low four bits are all set, LZVN with a first byte 0x06.
bool DecodeDecmpfsChunk(uint32_t type, const uint8_t* in, size_t inSize, size_t limit, std::vector<uint8_t>& out);

// Where a block lies in the resource fork.
struct CompressedBlock {
  uint64_t Offset = 0;
  uint32_t Length = 0;
};

// The block table of a zlib resource fork. `head` holds the fork's first bytes; `needed` is set to how
// many bytes of the fork the table needs when `head` is too short (call again with that many). At most
// `maxBlocks` blocks are accepted. False when the table is damaged.
bool ReadZlibBlockTable(const uint8_t* head, size_t size, uint64_t maxBlocks, std::vector<CompressedBlock>& blocks,
                        size_t& needed);
// The same for an LZVN resource fork: a table of little-endian offsets, the first one its own size.
bool ReadLZVNBlockTable(const uint8_t* head, size_t size, uint64_t maxBlocks, std::vector<CompressedBlock>& blocks,
                        size_t& needed);

}  // namespace hfs
