#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "domain/date_time.h"

namespace quenmarta {
namespace {

using std::chrono::seconds;

TEST(DateTimeExtensionsIsOlderThanTest, ComparesWithNowMinusTheSpan) {
  const DateTime now = UtcNow();
  const Ticks span = seconds(10);
  struct Case {
    const char* name;
    DateTime time;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"exactly now minus the span", now - span, false},
      {"one tick earlier", now - span - Ticks(1), true},
      {"one tick later", now - span + Ticks(1), false},
      {"now", now, false},
      {"in the future", now + seconds(5), false},
      {"long ago", kMinDateTime, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DateTimeExtensions::IsOlderThan(c.time, span, now), c.expected);
  }
}

TEST(DateTimeExtensionsIsOlderThanTest, UsesTheCurrentTimeByDefault) {
  const Ticks span = seconds(10);
  EXPECT_TRUE(DateTimeExtensions::IsOlderThan(UtcNow() - seconds(11), span));
  EXPECT_FALSE(DateTimeExtensions::IsOlderThan(UtcNow() - seconds(9), span));
  EXPECT_FALSE(DateTimeExtensions::IsOlderThan(UtcNow(), span));
}

}  // namespace
}  // namespace quenmarta
