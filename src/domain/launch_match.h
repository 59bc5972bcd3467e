#pragma once

#include <string>

#include "domain/browser.h"
#include "domain/rule.h"

namespace quenmarta {

// The rule, browser and profile chosen for one URL. Equal when it holds the
// same three objects. The profile may be missing.
struct LaunchMatch {
  RulePtr Rule;
  BrowserPtr Browser;
  ProfilePtr Profile;

  bool operator==(const LaunchMatch&) const = default;
  std::string ToString() const;
};

}  // namespace quenmarta
