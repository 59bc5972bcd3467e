#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "domain/pattern_type.h"

namespace quenmarta {

// What a rule's pattern is tested against. Stored as its number.
enum class RuleType {
  // The URL.
  Url = 0,
  // The name of the application the link came from.
  App = 1,
};

std::string ToString(RuleType type);

// Which browser and profile open the links that match the pattern. Rules are
// tried by priority, highest first. Compared by identity.
class Rule {
 public:
  Rule() = default;
  Rule(std::int32_t id, std::int32_t priority, std::string pattern,
       quenmarta::PatternType pattern_type, RuleType type, std::optional<std::string> browser_id,
       std::optional<std::string> profile_id)
      : Id(id),
        Priority(priority),
        Pattern(std::move(pattern)),
        PatternType(std::move(pattern_type)),
        Type(type),
        BrowserId(std::move(browser_id)),
        ProfileId(std::move(profile_id)) {}

  // Row id; 0 before the rule is stored.
  std::int32_t Id = 0;
  std::int32_t Priority = 0;
  std::string Pattern;
  quenmarta::PatternType PatternType = quenmarta::PatternType::Glob;
  RuleType Type = RuleType::Url;
  std::optional<std::string> BrowserId;
  std::optional<std::string> ProfileId;

  // A new rule on every call: the rule of the no-match result, with the
  // largest priority.
  static std::shared_ptr<Rule> Default();
  // A new rule that sends every URL to `browser_id`, with the smallest
  // priority; the system keeps one of these in place.
  static std::shared_ptr<Rule> CatchAll(const std::string& browser_id);

  static constexpr std::string_view kCatchAllPattern = ".*";
  // The catch-all rule holds the smallest priority, which keeps it last.
  static constexpr std::int32_t kCatchAllPriority = std::numeric_limits<std::int32_t>::min();

  // Whether this is the catch-all rule: the one holding kCatchAllPriority.
  bool IsCatchAll() const { return Priority == kCatchAllPriority; }
  static constexpr std::string_view kTypeName = "Quenmarta.Domain.Rule";
};

using RulePtr = std::shared_ptr<Rule>;

}  // namespace quenmarta
