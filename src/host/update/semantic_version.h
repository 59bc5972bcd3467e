#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

// A semantic version (major.minor.patch, optional pre-release identifiers
// after "-", optional build metadata after "+"), ordered by semantic-version
// precedence: build metadata takes no part in the order or in equality.
struct SemanticVersion {
  std::uint64_t Major = 0;
  std::uint64_t Minor = 0;
  std::uint64_t Patch = 0;
  std::vector<std::string> PreRelease;
  std::string Build;

  // The strict text form, such as "1.2.4", "2.0.0-rc.1" or "1.0.0+abc";
  // nothing for any other text (leading zeros, missing parts, a "v" prefix).
  static std::optional<SemanticVersion> Parse(std::string_view text);

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const {
    return (*this <=> other) == std::strong_ordering::equal;
  }

  // The text form Parse reads, build metadata included.
  std::string ToString() const;
};

}  // namespace quenmarta
