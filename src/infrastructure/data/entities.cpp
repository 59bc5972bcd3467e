#include "infrastructure/data/entities.h"

#include <charconv>
#include <limits>

#include "domain/hash.h"
#include "domain/text.h"

namespace quenmarta {

namespace {

// A whole number with white space around and a leading sign.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
  text = TrimWhiteSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<BrowserType> EnumParser::TryParse(std::string_view text) {
  for (BrowserType type : kAllBrowserTypes) {
    if (EqualsIgnoreCase(ToString(type), text)) return type;
  }
  if (const auto number = ParseInteger(text)) {
    for (BrowserType type : kAllBrowserTypes) {
      if (static_cast<std::int64_t>(type) == *number) return type;
    }
  }
  return std::nullopt;
}

namespace Data::Entities {

Browser Browser::FromDomain(const quenmarta::Browser& browser) {
  return {Hash::ComputeSha1(browser.Command), browser.CosmeticName, ToString(browser.Type),
          browser.Command};
}

std::shared_ptr<quenmarta::Browser> Browser::ToDomain() const {
  return std::make_shared<quenmarta::Browser>(
      CosmeticName, EnumParser::TryParse(Type).value_or(BrowserType::Unknown), Command);
}

Filter Filter::FromDomain(const quenmarta::Filter& filter) {
  return {filter.Id,      filter.Priority, filter.IsEnabled,
          filter.Name,    filter.Pattern,  filter.PatternType.DisplayName,
          filter.Template};
}

std::shared_ptr<quenmarta::Filter> Filter::ToDomain() const {
  return std::make_shared<quenmarta::Filter>(Id, Priority, IsEnabled, Name, Pattern,
                                             quenmarta::PatternType::FromDisplayName(PatternType),
                                             Template);
}

Rule Rule::FromDomain(const quenmarta::Rule& rule) {
  return {rule.Id,   rule.Priority,  rule.Pattern,  rule.PatternType.DisplayName,
          rule.Type, rule.BrowserId, rule.ProfileId};
}

std::shared_ptr<quenmarta::Rule> Rule::ToDomain() const& { return Rule(*this).ToDomain(); }

std::shared_ptr<quenmarta::Rule> Rule::ToDomain() && {
  return std::make_shared<quenmarta::Rule>(Id, Priority, std::move(Pattern),
                                           quenmarta::PatternType::FromDisplayName(PatternType),
                                           Type, std::move(BrowserId), std::move(ProfileId));
}

std::optional<RuleType> ParseRuleType(std::string_view text) {
  if (EqualsIgnoreCase(text, "Url")) return RuleType::Url;
  if (EqualsIgnoreCase(text, "App")) return RuleType::App;
  // Any other number is kept as it is: such a rule tests the URL.
  if (const auto number = ParseInteger(text)) {
    if (*number >= std::numeric_limits<std::int32_t>::min() &&
        *number <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<RuleType>(*number);
    }
  }
  return std::nullopt;
}

}  // namespace Data::Entities
}  // namespace quenmarta
