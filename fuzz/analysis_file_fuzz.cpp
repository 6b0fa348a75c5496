// Feeds arbitrary bytes to the analysis-file decoder (signature, version, every drive and file record, the
// trailer). Whatever it accepts must encode again without a refusal (no string it built outgrows its
// prefix) and that encoding must decode once more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "output/analysis_file_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dai::TDecodedFile decoded;
  if (!dai::DecodeFile(data, size, decoded)) return 0;
  std::vector<uint8_t> again;
  dai::TEncoder e;
  e.OnFlush = [&again](const uint8_t* d, size_t n) {
    again.insert(again.end(), d, d + n);
    return true;
  };
  bool ok = dai::WriteHeader(e, decoded.WithThumbnails) && e.Raw(dai::kSectionTag) &&
            e.Int(static_cast<uint32_t>(decoded.Drives.size()), 4);
  for (const auto& [number, drive] : decoded.Drives) ok = ok && e.Int(number, 4) && dai::DriveRecordLayout(e, drive);
  ok = ok && e.Raw(dai::kSectionTag) && e.Int(static_cast<uint32_t>(decoded.Files.size()), 4);
  for (const TFile& f : decoded.Files) ok = ok && dai::FileRecordLayout(e, f, decoded.WithThumbnails);
  ok = ok && e.Raw(dai::kTrailer) && e.Flush();
  if (!ok) __builtin_trap();
  dai::TDecodedFile twice;
  if (!dai::DecodeFile(again.data(), again.size(), twice) || twice.Files.size() != decoded.Files.size() ||
      twice.Drives.size() != decoded.Drives.size())
    __builtin_trap();
  return 0;
}
