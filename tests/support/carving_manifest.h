#pragma once
// tests/fixtures/carving/carving.manifest: what make_carving.sh planted on the carving disk.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct PlantedFile {
  std::string name, ext;  // ext "-": no carved file starts here
  int64_t first = 0;      // first sector on the disk
  int64_t size = 0;       // bytes planted
  int64_t carved = 0;     // bytes the carved file is expected to hold
  std::string sha256;     // of the planted bytes
};

struct CarvingManifest {
  int64_t diskSectors = 0;
  std::vector<PlantedFile> files;
};

CarvingManifest ReadCarvingManifest();

}  // namespace testsupport
