#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "domain/browser.h"

namespace quenmarta::ui {

// The browsers and profiles a rule may choose from, shared by every rule of
// one load. Plain data: built on a worker thread, read on the main thread.
struct RuleChoices {
  struct Profiles {
    std::vector<ProfilePtr> list;
    std::vector<QString> ids;
    QStringList names;
    int IndexOf(const QString& id) const;
  };

  std::vector<BrowserPtr> browsers;
  std::vector<QString> browser_ids;
  QStringList browser_names;
  QHash<QString, int> browser_index;
  std::vector<ProfilePtr> profiles;
  QHash<QString, std::shared_ptr<const Profiles>> profiles_by_browser;

  // -1 when no browser has that id.
  int BrowserIndex(const QString& id) const { return browser_index.value(id, -1); }
  // The profiles of the browser with that id, in the given order.
  const std::shared_ptr<const Profiles>& ProfilesOf(const QString& browser_id) const;

  static std::shared_ptr<const RuleChoices> Make(std::vector<BrowserPtr> browsers,
                                                 std::vector<ProfilePtr> profiles);
  static const std::shared_ptr<const RuleChoices>& Empty();
};

using RuleChoicesPtr = std::shared_ptr<const RuleChoices>;

}  // namespace quenmarta::ui
