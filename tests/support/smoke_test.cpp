/*
 * Checks that TempDir hands back a folder that exists and is empty.
 */
#include <gtest/gtest.h>
#include "tests/support/fixtures.h"
#include <filesystem>

TEST(TestSupport, TempDirIsEmptyAndFresh) {
  auto dir = testsupport::TempDir("smoke");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}
