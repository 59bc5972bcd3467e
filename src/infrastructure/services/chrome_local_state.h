#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenmarta {

// The part of a Chromium-family "Local State" file that lists the profiles.
// Every member is none when the document lacks it or holds null there.

// One profile of the table.
struct ChromeProfileDetails {
  // JSON "name".
  std::optional<std::string> Name;

  bool operator==(const ChromeProfileDetails&) const = default;
  std::string ToString() const;
};

// The profile table: profile folder name and details, in document order. A
// name given twice keeps its first place and its last details.
using ChromeInfoCache = std::vector<std::pair<std::string, std::optional<ChromeProfileDetails>>>;

struct ChromeProfileData {
  // JSON "info_cache".
  std::optional<ChromeInfoCache> InfoCache;

  bool operator==(const ChromeProfileData&) const = default;
  std::string ToString() const;
};

struct ChromeLocalState {
  // JSON "profile".
  std::optional<ChromeProfileData> Profile;

  bool operator==(const ChromeLocalState&) const = default;
  std::string ToString() const;
};

}  // namespace quenmarta
