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
  // "Google Chrome", "Firefox Nightly", …; "Unknown" for Unknown and Custom.
  static std::string GetDisplayName(BrowserType type);
};

}  // namespace quenmarta
