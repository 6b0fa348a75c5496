#pragma once
// Committed test images live zstd-compressed under tests/fixtures/<family>/. FixtureImage unpacks one
// into a per-process temporary folder once and returns the path of the plain image; tests only read it.
#include <string>

namespace testsupport {

// `relative` names the image below tests/fixtures without the ".zst" ending, e.g. "fat/fat12.img".
// Returns "" (and records a test failure) when the fixture is missing or cannot be unpacked.
std::string FixtureImage(const std::string& relative);

// Absolute path of a file in the source tree's tests/fixtures folder.
std::string FixtureSource(const std::string& relative);

// A fresh empty folder below the per-process temporary folder.
std::string TempDir(const std::string& name);

}  // namespace testsupport
