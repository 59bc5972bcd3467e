#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quenmarta {

// Time is counted in ticks of 100 ns, the resolution the stored settings and
// the replay window are defined in. A DateTime is a UTC instant.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using DateTime = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// 0001-01-01 00:00:00, the "never" of stored dates.
inline constexpr DateTime kMinDateTime = std::chrono::sys_days{std::chrono::year{1} / 1 / 1};

DateTime UtcNow();

struct DateTimeExtensions {
  // Whether `time` lies before `now` minus `span`.
  static bool IsOlderThan(DateTime time, Ticks span, DateTime now = UtcNow()) {
    return time < now - span;
  }
};

// "yyyy-MM-dd HH:mm:ss": whole seconds, no zone designator, the same in every
// locale.
std::string FormatDateTime(DateTime time);

// Reads "yyyy-MM-dd", optionally followed by " HH:mm:ss" or "THH:mm:ss" with
// an optional fraction of a second; surrounding white space is ignored.
// Returns nothing for any other text or an impossible date.
std::optional<DateTime> ParseDateTime(std::string_view text);

}  // namespace quenmarta
