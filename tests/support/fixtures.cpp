#include "tests/support/fixtures.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

const fs::path& ProcessTemp() {
  static const fs::path dir = [] {
    fs::path base = fs::temp_directory_path() / ("kestrova-tests-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    return base;
  }();
  return dir;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("kestrova-tests-" + std::to_string(getpid())), ec);
  }
} cleanup;

// Images are mostly zeros (a 272 MiB FAT32 volume with 4096-byte sectors holds a few hundred KB): runs of
// zero blocks become holes, so unpacking costs neither time nor disk space for them.
void WriteSparse(std::ofstream& out, const char* data, size_t size) {
  constexpr size_t kBlock = 4096;
  static const char kZeros[kBlock] = {};
  for (size_t pos = 0; pos < size; pos += kBlock) {
    size_t n = std::min(kBlock, size - pos);
    bool zero = std::memcmp(data + pos, kZeros, n) == 0;
    if (zero) out.seekp(static_cast<std::streamoff>(n), std::ios::cur);
    else out.write(data + pos, static_cast<std::streamsize>(n));
  }
}

bool Decompress(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  std::vector<char> inBuf(ZSTD_DStreamInSize()), outBuf(ZSTD_DStreamOutSize());
  size_t last = 0;
  uintmax_t total = 0;
  while (in) {
    in.read(inBuf.data(), static_cast<std::streamsize>(inBuf.size()));
    size_t got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    ZSTD_inBuffer input{inBuf.data(), got, 0};
    while (input.pos < input.size) {
      ZSTD_outBuffer output{outBuf.data(), outBuf.size(), 0};
      last = ZSTD_decompressStream(ctx.get(), &output, &input);
      if (ZSTD_isError(last)) return false;
      WriteSparse(out, outBuf.data(), output.pos);
      total += output.pos;
    }
  }
  out.close();
  std::error_code ec;
  fs::resize_file(to, total, ec);  // a trailing hole
  return last == 0 && !ec && !out.fail();
}

}  // namespace

std::string FixtureSource(const std::string& relative) {
  return (fs::path(KESTROVA_SOURCE_DIR) / "tests" / "fixtures" / relative).string();
}

// Unpacked images are shared by every test process of a build (ctest runs them in parallel, one process
// per test): the first process to want an image unpacks it under the build folder, the others wait on its
// lock and reuse it. An image older than its compressed source is unpacked again.
std::string FixtureImage(const std::string& relative) {
  static std::mutex lock;
  static std::map<std::string, std::string> unpacked;
  std::lock_guard<std::mutex> guard(lock);
  auto it = unpacked.find(relative);
  if (it != unpacked.end()) return it->second;
  fs::path source = FixtureSource(relative + ".zst");
  fs::path target = fs::path(KESTROVA_BINARY_DIR) / "fixture-cache" / relative;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (!fs::exists(source)) {
    ADD_FAILURE() << "fixture " << relative << " is missing: " << source;
    return "";
  }
  std::string lockPath = target.string() + ".lock";
  int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    if (fd >= 0) close(fd);
    ADD_FAILURE() << "fixture " << relative << ": cannot lock " << lockPath;
    return "";
  }
  bool fresh = fs::exists(target, ec) && fs::last_write_time(target, ec) >= fs::last_write_time(source, ec);
  bool ok = fresh;
  if (!fresh) {
    fs::path partial = target.string() + ".partial-" + std::to_string(getpid());
    ok = Decompress(source, partial);
    // Tests read images only; a read-only copy turns any accidental write into a failure.
    if (ok) fs::permissions(partial, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
    if (ok) fs::rename(partial, target, ec);
    ok = ok && !ec;
    if (!ok) fs::remove(partial, ec);
  }
  flock(fd, LOCK_UN);
  close(fd);
  if (!ok) {
    ADD_FAILURE() << "fixture " << relative << " could not be unpacked from " << source;
    return "";
  }
  unpacked[relative] = target.string();
  return target.string();
}

std::string TempDir(const std::string& name) {
  fs::path dir = ProcessTemp() / "tmp" / name;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir, ec);
  return dir.string();
}

}  // namespace testsupport
