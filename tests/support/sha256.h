#pragma once
// SHA-256 of a byte range, as lower-case hex: lets tests compare data read through the engine with the
// checksums that fixture scripts write into their manifests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace testsupport {

std::string Sha256Hex(std::span<const uint8_t> data);

}  // namespace testsupport
