#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "infrastructure/json_shape.h"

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
  // JSON "last_used": the folder of the profile the browser opened last,
  // which it opens again when started without one.
  std::optional<std::string> LastUsed;

  bool operator==(const ChromeProfileData&) const = default;
  std::string ToString() const;
};

struct ChromeLocalState {
  // JSON "profile".
  std::optional<ChromeProfileData> Profile;

  bool operator==(const ChromeLocalState&) const = default;
  std::string ToString() const;
};

template <typename T>
concept ChromeLocalStateRecord =
    OneOf<T, ChromeLocalState, ChromeProfileData, ChromeInfoCache, ChromeProfileDetails>;

// Writes and reads the JSON of the "Local State" records.
//
// Writing: compact, members named as in the records' comments, a missing
// value as null; text that is not valid UTF-8 is written with U+FFFD in
// place of the bad bytes.
//
// Reading follows the paths profile / info_cache / <folder> / name and
// profile / last_used and skips everything else without keeping it, so a large document costs
// little memory. Member names match in any ASCII letter case, except the profile folders' names,
// which are kept exactly; for a member given twice the last one counts. Null reads as none; a value
// of another kind than the record expects where one is kept is an error, as is nesting deeper than
// kMaxJsonDepth. Every failure is a JsonError.
class ChromeLocalStateJson {
 public:
  template <ChromeLocalStateRecord T>
  static std::string Write(const T& value);

  // None when the document is null.
  template <ChromeLocalStateRecord T>
  static std::optional<T> ReadOptional(std::string_view json);

  // The empty record when the document is null.
  template <ChromeLocalStateRecord T>
  static T Read(std::string_view json) {
    return ReadOptional<T>(json).value_or(T{});
  }
};

}  // namespace quenmarta
