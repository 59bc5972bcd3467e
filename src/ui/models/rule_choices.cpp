/*
 * Builds the shared choice lists once per load: browsers deduplicated by id, with names lined up
 * by index, and profiles grouped by their browser id. Lookups return pointers into these lists, so
 * a rule can tell that its profile list changed by comparing pointers.
 */
#include "ui/models/rule_choices.h"

#include "ui/models/text.h"

namespace quenmarta::ui {

namespace {
const std::shared_ptr<const RuleChoices::Profiles>& NoProfiles() {
  // One shared empty list serves every browser without profiles, so the same pointer comes back
  // each time.
  static const auto none = std::make_shared<const RuleChoices::Profiles>();
  return none;
}
}  // namespace

int RuleChoices::Profiles::IndexOf(const QString& id) const {
  // A linear search in which the first equal id wins.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) return static_cast<int>(i);
  }
  return -1;
}

const std::shared_ptr<const RuleChoices::Profiles>& RuleChoices::ProfilesOf(
    const QString& browser_id) const {
  const auto found = profiles_by_browser.constFind(browser_id);
  return found == profiles_by_browser.constEnd() ? NoProfiles() : found.value();
}

std::shared_ptr<const RuleChoices> RuleChoices::Make(std::vector<BrowserPtr> browsers,
                                                     std::vector<ProfilePtr> profiles) {
  auto choices = std::make_shared<RuleChoices>();
  choices->browser_ids.reserve(browsers.size());
  for (const auto& browser : browsers) {
    // A browser's id is a hash of its command: computed once here.
    QString id = ToQ(browser->Id());
    // The first browser of an id wins, as in a map keyed by id.
    if (choices->browser_index.contains(id)) continue;
    choices->browser_index.insert(id, static_cast<int>(choices->browsers.size()));
    choices->browsers.push_back(browser);
    choices->browser_ids.push_back(std::move(id));
    choices->browser_names.append(ToQ(browser->CosmeticName));
  }
  // Profiles are grouped first as changeable lists, then copied into the map as const ones.
  QHash<QString, std::shared_ptr<Profiles>> grouped;
  QHash<QString, bool> seen;
  for (const auto& profile : profiles) {
    QString id = ToQ(profile->Id);
    // A profile id seen before is skipped, even when it is listed under another browser.
    if (seen.contains(id)) continue;
    seen.insert(id, true);
    // A new key starts as null and its list is made on first use. Profiles whose browser id is not
    // among the browsers are still grouped.
    auto& group = grouped[ToQ(profile->BrowserId)];
    if (!group) group = std::make_shared<Profiles>();
    group->list.push_back(profile);
    group->ids.push_back(std::move(id));
    group->names.append(ToQ(profile->CosmeticName));
  }
  for (auto it = grouped.begin(); it != grouped.end(); ++it) {
    choices->profiles_by_browser.insert(it.key(), it.value());
  }
  // Keeps the full input, duplicates included; it is moved only after the loop has read it.
  choices->profiles = std::move(profiles);
  return choices;
}

const std::shared_ptr<const RuleChoices>& RuleChoices::Empty() {
  static const std::shared_ptr<const RuleChoices> empty = std::make_shared<const RuleChoices>();
  return empty;
}

}  // namespace quenmarta::ui
