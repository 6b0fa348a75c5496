// The local-time conversions of a walk over many records, with the zone's offsets cached per second, give
// exactly what the uncached conversions give: across daylight-saving changes (a whole hour, and Lord Howe
// Island's half hour), for seconds that share a cache slot, and for values that are no usable time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/datetime.h"
#include "foundation/text.h"
#include "tests/support/time_zone.h"

namespace {

class LocalTimeCacheTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { zone_.emplace(GetParam()); }
  void TearDown() override { zone_.reset(); }
  std::optional<TScopedTimeZone> zone_;
};

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST_P(LocalTimeCacheTest, GivesWhatTheUncachedConversionsGive) {
  std::vector<double> utc = {0.0, -0.0, NAN, INFINITY, -INFINITY, 3.0e6, 3.1e6, -3.1e6, 1.0, -1000.5, 2958466.0};
  // Seconds around the changes of 2024 in Europe (31 March, 27 October, 01:00 UTC) and Lord Howe Island
  // (6 April 15:00, 5 October 15:30 UTC), each second's fraction varied; then seconds 1,024 apart, which
  // share a slot of the cache, in and out of summer time.
  for (const int64_t change : {int64_t{1711846800}, int64_t{1729990800}, int64_t{1712415600}, int64_t{1727969400}})
    for (int64_t d = -3; d <= 3; ++d)
      for (const double frac : {0.0, 0.25, 0.999})
        utc.push_back(kUnixEpochDateTime + (static_cast<double>(change + d) + frac) / 86400.0);
  for (int64_t k = 0; k < 40; ++k)
    utc.push_back(kUnixEpochDateTime + static_cast<double>(int64_t{1711846800} - 20 * 1024 + k * 1024) / 86400.0);
  TLocalTimeCache cache;
  for (int pass = 0; pass < 2; ++pass)  // the second pass reads what the first one cached
    for (const double u : utc) {
      SCOPED_TRACE(std::to_string(u));
      EXPECT_TRUE(Same(cache.Local(u), UTCToLocalTime(u)));
      const double local = UTCToLocalTime(u);
      const auto want = DateTimeToUnix(local), got = DateTimeToUnix(local, &cache);
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want) {
        EXPECT_TRUE(Same(*got, *want));
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalTimeCacheTest, ::testing::Values("UTC", "Europe/Berlin", "Australia/Lord_Howe"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string s = i.param;
                           for (char& c : s) if (c == '/') c = '_';
                           return s;
                         });

}  // namespace
