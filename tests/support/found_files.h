#pragma once
// The data of a file of the engine's file list, read as a recovery reads it.
#include <string>

#include "engine/core/files.h"

namespace testsupport {

// The file's bytes through the reader table, in the recovery's chunks; shorter when a read comes back empty.
std::string ReadFoundFile(const TFile& file);

}  // namespace testsupport
