#pragma once
// Skipping a test for something the test set-up installs (a peer reader such as fls, a Python module, an
// FTP server, fsdump, a committed fixture). On a developer's machine a missing tool is a skip that ctest
// reports as skipped; with CI=true in the environment it fails instead, because the package lists install
// every one of them and a comparison that never ran must not look green.
//
// Skips for a real limit of the machine (no root, no loop devices) use GTEST_SKIP/QSKIP directly.
#include <cstdlib>
#include <cstring>

namespace testsupport {

inline bool InContinuousIntegration() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

}  // namespace testsupport

// GoogleTest: use as `KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";` where GTEST_SKIP()
// would stand (it returns from the current function the same way).
#define KESTROVA_SKIP_MISSING()                                                              \
  return ::testing::internal::AssertHelper(testsupport::InContinuousIntegration()           \
                                               ? ::testing::TestPartResult::kFatalFailure   \
                                               : ::testing::TestPartResult::kSkip,          \
                                           __FILE__, __LINE__,                              \
                                           testsupport::InContinuousIntegration()           \
                                               ? "Missing in CI, where the package lists install it" \
                                               : "") = ::testing::Message()

// QtTest: `KESTROVA_QSKIP_MISSING("python3-pyftpdlib is not installed");` where QSKIP would stand.
#define KESTROVA_QSKIP_MISSING(why)                                                   \
  do {                                                                               \
    if (testsupport::InContinuousIntegration()) QFAIL(why " (missing in CI, where the package lists install it)"); \
    QSKIP(why);                                                                      \
  } while (false)
