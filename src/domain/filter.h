#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "domain/pattern_type.h"

namespace quenmarta {

// The outcome of rewriting a URL.
struct FilterResult {
  bool changed = false;
  std::string result;
  bool operator==(const FilterResult&) const = default;
};

// A find-and-replace rewrite applied to links before the rules see them.
// Compared by identity.
class Filter {
 public:
  Filter(std::int32_t id, std::int32_t priority, bool is_enabled, std::string name,
         std::string pattern, quenmarta::PatternType pattern_type, std::string template_text)
      : Id(id),
        Priority(priority),
        IsEnabled(is_enabled),
        Name(std::move(name)),
        Pattern(std::move(pattern)),
        PatternType(std::move(pattern_type)),
        Template(std::move(template_text)) {}

  std::int32_t Id;
  // Position among the filters.
  std::int32_t Priority;
  bool IsEnabled;
  std::string Name;
  // The find pattern.
  std::string Pattern;
  quenmarta::PatternType PatternType;
  // "$1" inserts group 1 of a match, "unescape($1)" inserts it percent-decoded.
  std::string Template;

  // Rewrites `input`; changed when the result differs from it.
  FilterResult TryApply(std::string_view input) const;

  // Tries the filters in order, each on `url` as given; the first that
  // changes it wins. Unchanged (false, url) when none does.
  static FilterResult ApplyList(const std::vector<std::shared_ptr<Filter>>& filters,
                                std::string_view url);

  // A new enabled filter with empty texts.
  static std::shared_ptr<Filter> Default();

  static constexpr std::string_view kTypeName = "Quenmarta.Domain.Filter";
};

using FilterPtr = std::shared_ptr<Filter>;

}  // namespace quenmarta
