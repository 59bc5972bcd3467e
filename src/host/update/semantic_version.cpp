#include "host/update/semantic_version.h"

#include <algorithm>
#include <charconv>

namespace quenmarta {

namespace {

// The longest version text read; longer text is not a version of ours.
constexpr std::size_t kMaxVersionLength = 256;

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsIdentifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits with no leading zero, within 64 bits.
std::optional<std::uint64_t> ReadNumber(std::string_view text) {
  if (!IsDigits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers;
// alphanumeric ones compare in ASCII order.
std::strong_ordering CompareIdentifiers(const std::string& a, const std::string& b) {
  const bool a_number = IsDigits(a);
  const bool b_number = IsDigits(b);
  if (a_number && b_number) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::Parse(std::string_view text) {
  if (text.empty() || text.size() > kMaxVersionLength) return std::nullopt;
  SemanticVersion version;
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    for (std::string_view part : Split(build, '.')) {
      if (!IsIdentifier(part)) return std::nullopt;
    }
    version.Build = std::string(build);
    text = text.substr(0, plus);
  }
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : Split(text.substr(dash + 1), '.')) {
      if (!IsIdentifier(part) || (IsDigits(part) && part.size() > 1 && part[0] == '0')) {
        return std::nullopt;
      }
      version.PreRelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const std::vector<std::string_view> core = Split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = ReadNumber(core[0]);
  const auto minor = ReadNumber(core[1]);
  const auto patch = ReadNumber(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.Major = *major;
  version.Minor = *minor;
  version.Patch = *patch;
  return version;
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto order = Major <=> other.Major; order != 0) return order;
  if (auto order = Minor <=> other.Minor; order != 0) return order;
  if (auto order = Patch <=> other.Patch; order != 0) return order;
  // A pre-release ranks below its release.
  if (PreRelease.empty() || other.PreRelease.empty()) {
    return other.PreRelease.size() == 0 && PreRelease.size() == 0 ? std::strong_ordering::equal
           : PreRelease.empty()                                   ? std::strong_ordering::greater
                                                                  : std::strong_ordering::less;
  }
  const std::size_t common = std::min(PreRelease.size(), other.PreRelease.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = CompareIdentifiers(PreRelease[i], other.PreRelease[i]); order != 0) {
      return order;
    }
  }
  return PreRelease.size() <=> other.PreRelease.size();
}

std::string SemanticVersion::ToString() const {
  std::string text =
      std::to_string(Major) + '.' + std::to_string(Minor) + '.' + std::to_string(Patch);
  for (std::size_t i = 0; i < PreRelease.size(); ++i) {
    text += i == 0 ? '-' : '.';
    text += PreRelease[i];
  }
  if (!Build.empty()) text += '+' + Build;
  return text;
}

}  // namespace quenmarta
