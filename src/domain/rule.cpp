/*
 * Gives rule types a printable name and builds the two fixed rules: the default rule of a no-match
 * result and the catch-all rule for one browser.
 */
#include "domain/rule.h"

namespace quenmarta {

std::string ToString(RuleType type) {
  switch (type) {
    case RuleType::Url:
      return "Url";
    case RuleType::App:
      return "App";
  }
  // A value outside the named enumerators prints as its number, so static_cast<RuleType>(7) gives
  // "7".
  return std::to_string(static_cast<int>(type));
}

std::shared_ptr<Rule> Rule::Default() {
  return std::make_shared<Rule>(0, std::numeric_limits<std::int32_t>::max(), "",
                                quenmarta::PatternType::Glob, RuleType::Url, std::nullopt,
                                std::nullopt);
}

std::shared_ptr<Rule> Rule::CatchAll(const std::string& browser_id) {
  return std::make_shared<Rule>(0, kCatchAllPriority, std::string(kCatchAllPattern),
                                quenmarta::PatternType::Regex, RuleType::Url, browser_id,
                                std::nullopt);
}

}  // namespace quenmarta
