#include "application/settings.h"

#include <spdlog/logger.h>

#include <set>
#include <utility>

#include "application/env.h"
#include "application/log_text.h"

namespace quenmarta::settings {

void ReportUnreadable(const quenmarta::Config& row, std::string_view reason,
                      std::string_view default_text) {
  // Several instances of one setting read the same row, each at every load:
  // the row is worth one line.
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> reported;
  const auto logger = Env::Logger();
  if (!logger) return;
  {
    std::lock_guard lock(mutex);
    if (!reported.emplace(row.Id, row.Value).second) return;
  }
  logger->warn(
      "The stored setting '{key}' holds '{value}' of type '{type}', which cannot be read "
      "({reason}): it counts as its default, {default}",
      fmt::arg("key", LogText(row.Id)), fmt::arg("value", LogText(row.Value)),
      fmt::arg("type", LogText(row.Type)), fmt::arg("reason", LogText(reason)),
      fmt::arg("default", LogText(default_text)));
}

}  // namespace quenmarta::settings
