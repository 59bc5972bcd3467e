#pragma once

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <typeindex>

namespace quenmarta {

// How an IniFile reads its text. A plain value: every IniFile keeps its own
// copy.
struct IniConfig {
  // A line whose first non-blank character is one of these is a comment;
  // inline comments start at the first of them.
  std::set<char> CommentChars{'#', ';'};
  // Section names and keys must match it (a search, not a whole-text match);
  // none or an empty pattern switches the check off.
  std::optional<std::string> NamePattern = R"(^[a-zA-Z_\.0-9]+$)";
  // Splits a key line into key and value.
  char Separator = '=';
  // Cut key and header lines at the earliest comment character.
  bool StripInlineComments = true;
  // Lines beginning with "[" are section headers; when false they are read
  // as key lines.
  bool Sections = true;
  // A value ending with it continues on the next line; none or empty: no
  // multi-line values.
  std::optional<std::string> ContinuationMarker = "\\";
  // Put between the pieces of a multi-line value.
  std::string LineJoiner = "\n";

  // Words for true and false, per-type conversions of values and whether
  // those conversions are used. The reader itself never looks at them.
  std::set<std::string> TrueValues{"1", "true", "yes", "on"};
  std::set<std::string> FalseValues{"0", "false", "no", "off"};
  std::map<std::type_index, std::function<std::any(const std::string&)>> Parsers;
  std::map<std::type_index, std::function<std::string(const std::any&)>> Formatters;
  bool UseConverters = true;

  // The settings above, used by an IniFile made without settings of its own.
  static const IniConfig& Default();
};

}  // namespace quenmarta
