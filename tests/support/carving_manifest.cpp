/*
 * Reads the carving fixture manifest: a "# disk_sectors N" comment sets the disk size, other
 * comments and blank lines are skipped, and each remaining line gives one planted file's fields in
 * order.
 */
#include "tests/support/carving_manifest.h"

#include <fstream>
#include <sstream>

#include "tests/support/fixtures.h"

namespace testsupport {

CarvingManifest ReadCarvingManifest() {
  CarvingManifest m;
  std::ifstream in(FixtureSource("carving/carving.manifest"));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# disk_sectors ", 0) == 0) m.diskSectors = std::stoll(line.substr(15));
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    PlantedFile p;
    s >> p.name >> p.ext >> p.first >> p.size >> p.carved >> p.sha256;
    m.files.push_back(p);
  }
  return m;
}

}  // namespace testsupport
