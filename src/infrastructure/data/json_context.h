#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "domain/browser.h"
#include "domain/config.h"
#include "domain/filter.h"
#include "domain/pattern_type.h"
#include "domain/rule.h"
#include "infrastructure/json_shape.h"

namespace quenmarta {

// Every browser, profile, rule, filter and setting in one document. Equal
// when the five lists are equal element by element; the entities in them
// are compared by identity.
struct RepoData {
  std::vector<BrowserPtr> Browsers;
  std::vector<ProfilePtr> Profiles;
  std::vector<RulePtr> Rules;
  std::vector<FilterPtr> Filters;
  std::vector<Config> Configs;

  bool operator==(const RepoData&) const = default;
  std::string ToString() const;
};

// The types with a JSON shape of the infrastructure layer.
template <typename T>
concept InfrastructureJsonShape = OneOf < T,
        BrowserPtr, ProfilePtr, RulePtr, FilterPtr, PatternType, Config, RepoData,
        std::vector<BrowserPtr>, std::vector<ProfilePtr>, std::vector<RulePtr>,
        std::vector<FilterPtr>, std::vector<Config>,
bool, std::int32_t, std::int64_t, std::string, BrowserType, RuleType > ;

template <typename T>
struct IsOptionalShape : std::false_type {};
template <typename T>
requires InfrastructureJsonShape<T>
struct IsOptionalShape<std::optional<T>> : std::true_type {
};

// Writes and reads the JSON shapes of the domain records and of RepoData.
//
// Writing: members in their fixed order, compact, a missing value as null,
// BrowserType and RuleType as numbers. Text that is not valid UTF-8 is
// written with U+FFFD in place of the bad bytes.
//
// Reading: member names match in any ASCII letter case; unknown members are
// skipped; for a member given twice the last one counts. Enumerations and
// integers are read only from JSON integers in range, booleans only from
// true and false, text only from strings. A member absent from the input
// keeps the value the record is made with: the constructor's defaults for
// Rule, Config and Profile, the empty value for the members that Browser,
// Filter, PatternType and RepoData are made from. JSON null reads as none
// where the C++ type has one (entity pointers, optional members,
// std::optional<T> asked of Read) and as the empty value for text, lists and
// records; it fails for booleans, numbers and enumerations. Containers nest
// at most kMaxDepth deep; comments and trailing commas are errors. Every
// failure is a JsonError.
class InfrastructureJsonContext {
 public:
  static constexpr std::size_t kMaxDepth = kMaxJsonDepth;

  template <InfrastructureJsonShape T>
  static std::string Write(const T& value);
  static std::string Write(const Browser& browser);
  static std::string Write(const Profile& profile);
  static std::string Write(const Rule& rule);
  static std::string Write(const Filter& filter);

  // T is a type with a JSON shape, or std::optional of one to tell null
  // apart.
  template <typename T>
  requires InfrastructureJsonShape<T> || IsOptionalShape<T>::value static T Read(
      std::string_view json);
};

}  // namespace quenmarta
