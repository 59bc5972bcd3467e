/*
 * Rewrites URLs with find-and-replace filters: each filter hands its pattern and template to
 * FindReplacer, and a list stops at the first filter whose output differs.
 */
#include "domain/filter.h"

#include "domain/find_replacer.h"

namespace quenmarta {

FilterResult Filter::TryApply(std::string_view input) const {
  std::string result = FindReplacer::Replace(input, Pattern, PatternType, Template);
  const bool changed = result != input;
  return {changed, std::move(result)};
}

FilterResult Filter::ApplyList(const std::vector<std::shared_ptr<Filter>>& filters,
                               std::string_view url) {
  FilterResult running{false, std::string(url)};
  for (const auto& filter : filters) {
    // Each filter sees the original url, not an earlier filter's result, so filters never chain.
    running = filter->TryApply(url);
    if (running.changed) return running;
  }
  return running;
}

std::shared_ptr<Filter> Filter::Default() {
  return std::make_shared<Filter>(0, 0, true, "", "", quenmarta::PatternType::Glob, "");
}

}  // namespace quenmarta
