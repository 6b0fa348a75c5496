#pragma once
// The extension lists behind the file-type groups of the file filter (lower case, without the dot).
// An extension may belong to several groups.
#include <string_view>
#include <vector>

const std::vector<std::string_view>& ArchiveExts();
const std::vector<std::string_view>& AudioExts();
const std::vector<std::string_view>& DatabaseExts();
const std::vector<std::string_view>& DocumentExts();
const std::vector<std::string_view>& ImageExts();
const std::vector<std::string_view>& VideoExts();
