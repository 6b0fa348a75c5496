#pragma once
// SHA-256 of a byte range, as lower-case hex: lets tests compare data read through the engine with the
// checksums that fixture scripts write into their manifests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace testsupport {

std::string Sha256Hex(std::span<const uint8_t> data);
std::string Sha256Hex(std::string_view data);

}  // namespace testsupport
