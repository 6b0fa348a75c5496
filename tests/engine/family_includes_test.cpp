// The pool and recorder readers reach the RAID engine only through the engine core (DriveLayers): no file
// of engine/pools or engine/cctv includes a header of engine/raid.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The engine/raid headers a file includes, as "path:line: text".
std::vector<std::string> RaidIncludes(const fs::path& file) {
  static const std::regex include(R"(^\s*#\s*include\s*[<"]\s*(\.\./)*(engine/)?raid/)");
  std::vector<std::string> found;
  std::ifstream in(file);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (std::regex_search(line, include)) found.push_back(file.string() + ":" + std::to_string(n) + ": " + line);
  return found;
}

TEST(FamilyIncludes, PoolAndRecorderReadersDoNotIncludeTheRaidEngine) {
  const fs::path engine = fs::path(KESTROVA_SOURCE_DIR) / "engine";
  ASSERT_TRUE(fs::is_directory(engine / "raid"));
  std::vector<std::string> offending;
  for (const char* family : {"pools", "cctv"}) {
    const fs::path dir = engine / family;
    if (!fs::exists(dir)) continue;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const std::string ext = e.path().extension().string();
      if (ext != ".h" && ext != ".cpp" && ext != ".c" && ext != ".inc") continue;
      for (std::string& hit : RaidIncludes(e.path())) offending.push_back(std::move(hit));
    }
  }
  EXPECT_TRUE(offending.empty()) << [&] {
    std::string all;
    for (const std::string& o : offending) all += o + "\n";
    return all;
  }();
}

// The check itself finds the includes it is meant to refuse.
TEST(FamilyIncludes, TheCheckSeesEverySpellingOfARaidInclude) {
  const fs::path file = fs::temp_directory_path() / "kestrova-family-includes.cpp";
  {
    std::ofstream out(file);
    out << "#include \"engine/raid/raid.h\"\n"
        << "  #  include <engine/raid/raid_autodetect.h>\n"
        << "#include \"../raid/raid.h\"\n"
        << "#include \"engine/core/drives.h\"\n"
        << "// #include \"engine/raid/raid.h\" in a comment that starts the line with slashes\n";
  }
  EXPECT_EQ(RaidIncludes(file).size(), 3u);
  fs::remove(file);
}

}  // namespace
