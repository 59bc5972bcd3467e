#pragma once

#include <stdlib.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "application/tasks.h"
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
