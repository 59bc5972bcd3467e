/*
 * Builds spdlog formatters in which the custom flag %U writes the level as three letters; Make
 * registers that flag before setting the pattern, since the pattern is parsed against the flags
 * known at that moment.
 */
#include "host/logging/log_formats.h"

#include <spdlog/pattern_formatter.h>

namespace quenmarta {

namespace {

class LevelNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    const std::string_view name = LogFormats::LevelName(msg.level);
    dest.append(name.data(), name.data() + name.size());
  }
  // Each copy of a formatter gets its own flag; the flag holds no state, so a fresh one serves.
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<LevelNameFlag>();
  }
};

}  // namespace

std::string_view LogFormats::LevelName(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "VRB";
    case spdlog::level::debug:
      return "DBG";
    case spdlog::level::info:
      return "INF";
    case spdlog::level::warn:
      return "WRN";
    case spdlog::level::err:
      return "ERR";
    case spdlog::level::critical:
      return "FTL";
    default:
      return "???";
  }
}

std::unique_ptr<spdlog::formatter> LogFormats::Make(std::string_view pattern) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local,
                                                               std::string("\n"));
  formatter->add_flag<LevelNameFlag>('U').set_pattern(std::string(pattern));
  return formatter;
}

}  // namespace quenmarta
