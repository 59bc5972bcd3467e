#include "domain/browser_name_mapper.h"

#include <algorithm>
#include <set>
#include <vector>

#include "domain/text.h"
#include "domain/utf8.h"

namespace quenmarta {

namespace {

std::set<char32_t> DistinctLowerCharacters(std::string_view text) {
  std::set<char32_t> characters;
  ForEachCodePoint(text, [&](char32_t code_point, bool) {
    characters.insert(code_point >= 'A' && code_point <= 'Z' ? code_point + ('a' - 'A')
                                                             : code_point);
  });
  return characters;
}

}  // namespace

double TextSimilarity::Jaccard(std::string_view a, std::string_view b) {
  const auto set_a = DistinctLowerCharacters(a);
  const auto set_b = DistinctLowerCharacters(b);
  std::size_t common = 0;
  for (char32_t c : set_a) common += set_b.count(c);
  const std::size_t all = set_a.size() + set_b.size() - common;
  if (all == 0) return 1.0;
  return static_cast<double>(common) / static_cast<double>(all);
}

std::string NameDistance::ToString() const {
  return "{ name = " + quenmarta::ToString(name) + ", distance = " + FormatNumber(distance) + " }";
}

BrowserType BrowserNameMapper::Map(std::string_view name) {
  std::vector<NameDistance> pairs;
  pairs.reserve(kAllBrowserTypes.size());
  for (BrowserType type : kAllBrowserTypes) {
    pairs.push_back({type, 1.0 - TextSimilarity::Jaccard(name, ToString(type))});
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const NameDistance& a, const NameDistance& b) {
    return a.distance < b.distance;
  });

  std::string compact(name);
  std::erase(compact, ' ');
  for (const NameDistance& pair : pairs) {
    if (ContainsIgnoreCase(compact, ToString(pair.name))) return pair.name;
  }
  return BrowserType::Unknown;
}

std::string BrowserNameMapper::GetDisplayName(BrowserType type) {
  switch (type) {
    case BrowserType::Brave:
      return "Brave";
    case BrowserType::Chrome:
      return "Google Chrome";
    case BrowserType::Chromium:
      return "Chromium";
    case BrowserType::DuckDuckGo:
      return "DuckDuckGo";
    case BrowserType::Firefox:
      return "Firefox";
    case BrowserType::FirefoxNightly:
      return "Firefox Nightly";
    case BrowserType::Edge:
      return "Microsoft Edge";
    case BrowserType::Opera:
      return "Opera";
    case BrowserType::Safari:
      return "Safari";
    case BrowserType::Vivaldi:
      return "Vivaldi";
    default:
      return "Unknown";
  }
}

}  // namespace quenmarta
