#pragma once

#include <string>
#include <string_view>

#include "domain/browser.h"

namespace quenmarta {

struct TextSimilarity {
  // |A ∩ B| / |A ∪ B| over the distinct lower-cased characters of a and b;
  // 1 when both are empty.
  static double Jaccard(std::string_view a, std::string_view b);
};

// How far a found name is from a browser type's enumerator name.
struct NameDistance {
  BrowserType name;
  double distance;

  bool operator==(const NameDistance&) const = default;
  // "{ name = Chrome, distance = 0.5 }"
  std::string ToString() const;
};

struct BrowserNameMapper {
  // The type whose enumerator name occurs in `name` (spaces removed, case
  // ignored), the most similar one first; Unknown when none occurs.
  static BrowserType Map(std::string_view name);
  // The type of the browser whose program file is named exactly
  // `file_name` ("firefox-esr", "google-chrome-stable", …); Unknown for any
  // other name, such as one that merely contains a browser's name.
  static BrowserType MapProgram(std::string_view file_name);
  // The type of the program a web browser's desktop entry starts: as
  // MapProgram, or, for another name, the type of the longest known name
  // (Browser::KnownNames) that the whole name is or begins with, followed by
  // "-" ("firefox-developer-edition"); Unknown otherwise.
  static BrowserType MapEntryProgram(std::string_view file_name);
  // "Google Chrome", "Firefox Nightly", …; "Unknown" for Unknown and Custom.
  static std::string GetDisplayName(BrowserType type);
};

}  // namespace quenmarta
