#pragma once
// Whole files in and out, and the line and tab splitting of the listings tools and fixture scripts write.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);
std::vector<uint8_t> ReadWholeFileBytes(const std::filesystem::path& path);

// Writes `data` as the whole file, making the folders above it first.
void WriteWholeFile(const std::filesystem::path& path, std::string_view data);

// The lines of `text` without their "\n" (a last line without one included).
std::vector<std::string> SplitLines(const std::string& text);

// The tab-separated columns of one line.
std::vector<std::string> SplitTabs(const std::string& line);

}  // namespace testsupport
