#include "domain/browser_name_mapper.h"

#include <algorithm>
#include <set>
#include <utility>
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

BrowserType BrowserNameMapper::MapProgram(std::string_view file_name) {
  static constexpr std::pair<std::string_view, BrowserType> kPrograms[] = {
      {"brave", BrowserType::Brave},
      {"brave-browser", BrowserType::Brave},
      {"brave-browser-beta", BrowserType::Brave},
      {"brave-browser-nightly", BrowserType::Brave},
      {"brave-browser-stable", BrowserType::Brave},
      {"chromium", BrowserType::Chromium},
      {"chromium-browser", BrowserType::Chromium},
      {"firefox", BrowserType::Firefox},
      {"firefox-esr", BrowserType::Firefox},
      {"firefox-nightly", BrowserType::FirefoxNightly},
      {"firefox-trunk", BrowserType::FirefoxNightly},
      {"google-chrome", BrowserType::Chrome},
      {"google-chrome-beta", BrowserType::Chrome},
      {"google-chrome-stable", BrowserType::Chrome},
      {"google-chrome-unstable", BrowserType::Chrome},
      {"microsoft-edge", BrowserType::Edge},
      {"microsoft-edge-beta", BrowserType::Edge},
      {"microsoft-edge-dev", BrowserType::Edge},
      {"microsoft-edge-stable", BrowserType::Edge},
      {"opera", BrowserType::Opera},
      {"opera-beta", BrowserType::Opera},
      {"opera-developer", BrowserType::Opera},
      {"vivaldi", BrowserType::Vivaldi},
      {"vivaldi-snapshot", BrowserType::Vivaldi},
      {"vivaldi-stable", BrowserType::Vivaldi},
  };
  for (const auto& [program, type] : kPrograms) {
    if (file_name == program) return type;
  }
  return BrowserType::Unknown;
}

BrowserType BrowserNameMapper::MapEntryProgram(std::string_view file_name) {
  if (const BrowserType type = MapProgram(file_name); type != BrowserType::Unknown) return type;
  std::string_view longest;
  for (const std::string& known : Browser::KnownNames()) {
    if (known.size() <= longest.size() || !StartsWithIgnoreCase(file_name, known)) continue;
    if (file_name.size() == known.size() || file_name[known.size()] == '-') longest = known;
  }
  return longest.empty() ? BrowserType::Unknown : Map(longest);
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
