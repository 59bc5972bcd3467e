#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "application/tasks.h"
#include "domain/hash.h"
#include "infrastructure/services/browser_common.h"

namespace quenmarta::testing {

// One recorded start of a program.
struct Started {
  std::string file;
  std::vector<std::string> args;
  RunOptions options;
};

// Records what a browser service would start instead of starting it; the
// result of every start is `succeed`.
class RecordingRunner {
 public:
  ProcessRunner AsRunner() {
    return
        [this](const std::string& file, const std::vector<std::string>& args, RunOptions options) {
          std::lock_guard lock(mutex_);
          runs_.push_back({file, args, options});
          return ProcResult{succeed, {}, {}};
        };
  }
  std::vector<Started> runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  bool succeed = true;

 private:
  std::mutex mutex_;
  std::vector<Started> runs_;
};

// Sets (or, with a null value, removes) an environment variable for the
// life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Summary of a found browser: name, type and command.
struct Found {
  std::string name;
  BrowserType type;
  std::string command;
  bool operator==(const Found&) const = default;
};

inline void PrintTo(const Found& found, std::ostream* out) {
  *out << "{" << found.name << ", " << ToString(found.type) << ", " << found.command << "}";
}

// The found browsers ordered by command; each must be keyed by its id.
inline std::vector<Found> Summary(const BrowserMap& browsers) {
  std::vector<Found> summary;
  for (const auto& [id, browser] : browsers) {
    EXPECT_EQ(id, browser->Id());
    EXPECT_EQ(id, Hash::ComputeSha1(browser->Command));
    summary.push_back({browser->CosmeticName, browser->Type, browser->Command});
  }
  std::sort(summary.begin(), summary.end(),
            [](const Found& a, const Found& b) { return a.command < b.command; });
  return summary;
}

struct NamePair {
  std::string name;
  std::string cosmetic_name;
  bool operator==(const NamePair&) const = default;
};

inline void PrintTo(const NamePair& pair, std::ostream* out) {
  *out << "{" << pair.name << ", " << pair.cosmetic_name << "}";
}

// The names of found profiles, which belong to no browser yet.
inline std::vector<NamePair> Names(const std::vector<ProfilePtr>& profiles) {
  std::vector<NamePair> names;
  for (const ProfilePtr& profile : profiles) {
    EXPECT_EQ(profile->BrowserId, "");
    names.push_back({profile->Name, profile->CosmeticName});
  }
  return names;
}

// Answers the default-browser requests with fixed values and counts them.
class CountingDefaultBrowser final : public ISetsDefaultBrowser {
 public:
  std::future<bool> SetAsDefault() override {
    ++set_calls;
    return Tasks::FromResult(true);
  }
  std::future<void> ToggleDefault() override {
    ++toggle_calls;
    return Tasks::Completed();
  }
  std::future<bool> IsDefaultAsync() override {
    ++is_default_calls;
    return Tasks::FromResult(false);
  }
  int set_calls = 0;
  int toggle_calls = 0;
  int is_default_calls = 0;
};

}  // namespace quenmarta::testing
