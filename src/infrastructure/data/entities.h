#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/browser.h"
#include "domain/filter.h"
#include "domain/rule.h"

namespace quenmarta {

// Reads a stored browser type: by name in any letter case, else by number.
struct EnumParser {
  static std::optional<BrowserType> TryParse(std::string_view text);
};

// The rows of the Browser, Filter and Rule tables, column for column, and
// their conversions to and from the domain records.
namespace Data::Entities {

struct Browser {
  // Hash of Command.
  std::string Id;
  std::string CosmeticName;
  // The BrowserType name ("FirefoxNightly").
  std::string Type;
  std::string Command;

  static Browser FromDomain(const quenmarta::Browser& browser);
  // The id is not read back: a browser's id always comes from its command.
  std::shared_ptr<quenmarta::Browser> ToDomain() const;
};

struct Filter {
  std::int32_t Id = 0;
  std::int32_t Priority = 0;
  bool IsEnabled = false;
  std::string Name;
  std::string Pattern;
  // The pattern kind's display name.
  std::string PatternType;
  std::string Template;

  static Filter FromDomain(const quenmarta::Filter& filter);
  std::shared_ptr<quenmarta::Filter> ToDomain() const;
};

struct Rule {
  std::int32_t Id = 0;
  std::int32_t Priority = 0;
  std::string Pattern;
  // The pattern kind's display name.
  std::string PatternType;
  RuleType Type = RuleType::Url;
  std::optional<std::string> BrowserId;
  std::optional<std::string> ProfileId;

  static Rule FromDomain(const quenmarta::Rule& rule);
  std::shared_ptr<quenmarta::Rule> ToDomain() const&;
  // The same, taking the row's texts over.
  std::shared_ptr<quenmarta::Rule> ToDomain() &&;
};

// A stored rule type: "Url"/"App" in any letter case, or the number.
std::optional<RuleType> ParseRuleType(std::string_view text);

}  // namespace Data::Entities
}  // namespace quenmarta
