#pragma once

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/mac/bundles.h"
#include "platform/mac/launch_services.h"
#include "platform/mac/notification_center.h"
#include "platform/mac/operating_system.h"
#include "platform/mac/workspace.h"

namespace quenmarta::mac::testing {

// The calls every fake of one test made, in order, as text.
class CallLog {
 public:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

inline std::string Describe(const SystemUrl& url) {
  return (url.Kind == SystemUrl::UrlKind::kFile ? "file:" : "") + url.Text +
         (url.IsDirectory ? "/" : "");
}

class FakeRunningApplication final : public IRunningApplication {
 public:
  FakeRunningApplication(std::shared_ptr<CallLog> log, std::optional<std::string> bundle_id,
                         std::optional<std::string> name, int pid, bool activates = true)
      : log_(std::move(log)),
        bundle_id_(std::move(bundle_id)),
        name_(std::move(name)),
        pid_(pid),
        activates_(activates) {}

  std::optional<std::string> BundleIdentifier() const override { return bundle_id_; }
  std::optional<std::string> LocalizedName() const override { return name_; }
  int ProcessIdentifier() const override { return pid_; }
  bool Activate(std::uint64_t options) override {
    log_->Add("Activate(" + std::to_string(pid_) + ", " + std::to_string(options) + ")");
    return activates_;
  }

 private:
  std::shared_ptr<CallLog> log_;
  std::optional<std::string> bundle_id_;
  std::optional<std::string> name_;
  int pid_;
  bool activates_;
};

class FakeBundle final : public IBundle {
 public:
  FakeBundle(std::optional<std::string> bundle_id, SystemUrl url)
      : bundle_id_(std::move(bundle_id)), url_(std::move(url)) {}
  std::optional<std::string> BundleIdentifier() const override { return bundle_id_; }
  SystemUrl BundleUrl() const override { return url_; }

 private:
  std::optional<std::string> bundle_id_;
  SystemUrl url_;
};

class FakeBundles final : public IBundles {
 public:
  explicit FakeBundles(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  std::shared_ptr<IBundle> MainBundle() override {
    log_->Add("MainBundle()");
    if (throw_on_main_bundle) throw std::runtime_error("no main bundle today");
    return main_bundle;
  }
  std::shared_ptr<IBundle> BundleAtUrl(const SystemUrl& url) override {
    log_->Add("BundleAtUrl(" + Describe(url) + ")");
    const auto found = std::find_if(at_url.begin(), at_url.end(),
                                    [&](const auto& entry) { return entry.first == url; });
    return found == at_url.end() ? nullptr : found->second;
  }

  std::shared_ptr<IBundle> main_bundle;
  std::vector<std::pair<SystemUrl, std::shared_ptr<IBundle>>> at_url;
  bool throw_on_main_bundle = false;

 private:
  std::shared_ptr<CallLog> log_;
};

class FakeWorkspace final : public IWorkspace {
 public:
  explicit FakeWorkspace(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  void SetDefaultApplication(const SystemUrl& application, const std::string& scheme,
                             Completion completion) override {
    log_->Add("SetDefaultApplication(" + Describe(application) + ", " + scheme + ")");
    completions.push_back(std::move(completion));
  }
  std::optional<SystemUrl> ApplicationUrlForUrl(const SystemUrl& url) override {
    log_->Add("ApplicationUrlForUrl(" + Describe(url) + ")");
    const auto found = std::find_if(handlers.begin(), handlers.end(),
                                    [&](const auto& entry) { return entry.first == url; });
    if (found == handlers.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::shared_ptr<IRunningApplication>> RunningApplications() override {
    log_->Add("RunningApplications()");
    if (throw_on_running_applications) throw std::runtime_error("workspace went away");
    return running;
  }
  int CurrentProcessIdentifier() const override { return own_pid; }

  std::unique_ptr<ISubscription> SubscribeDidActivateApplication(
      NotificationHandler handler) override {
    std::lock_guard lock(mutex_);
    const int key = next_key_++;
    observers_[key] = std::move(handler);
    return std::make_unique<Subscription>(this, key);
  }

  // Delivers `notification` to every observer, as the workspace would.
  void Post(const WorkspaceNotification& notification) {
    std::vector<NotificationHandler> observers;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [key, handler] : observers_) observers.push_back(handler);
    }
    for (const NotificationHandler& handler : observers) handler(notification);
  }
  // Posts a did-activate-application notification for `app`.
  void PostActivated(std::shared_ptr<IRunningApplication> app) {
    Post({{{kWorkspaceApplicationKey, std::any(std::move(app))}}});
  }
  std::size_t ObserverCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
  }

  std::vector<std::pair<SystemUrl, SystemUrl>> handlers;
  std::vector<std::shared_ptr<IRunningApplication>> running;
  std::vector<Completion> completions;
  int own_pid = 4242;
  bool throw_on_running_applications = false;

 private:
  class Subscription final : public ISubscription {
   public:
    Subscription(FakeWorkspace* workspace, int key) : workspace_(workspace), key_(key) {}
    ~Subscription() override {
      std::lock_guard lock(workspace_->mutex_);
      workspace_->observers_.erase(key_);
    }

   private:
    FakeWorkspace* workspace_;
    int key_;
  };

  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::map<int, NotificationHandler> observers_;
  int next_key_ = 0;
};

class FakeLaunchServices final : public ILaunchServices {
 public:
  explicit FakeLaunchServices(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  std::int32_t SetDefaultHandlerForUrlScheme(const std::string& scheme,
                                             const std::string& bundle_identifier) override {
    log_->Add("LSSetDefaultHandlerForURLScheme(" + scheme + ", " + bundle_identifier + ")");
    return NextStatus();
  }
  std::int32_t SetDefaultRoleHandlerForContentType(const std::string& content_type,
                                                   std::uint32_t role,
                                                   const std::string& bundle_identifier) override {
    log_->Add("LSSetDefaultRoleHandlerForContentType(" + content_type + ", " +
              std::to_string(role) + ", " + bundle_identifier + ")");
    return NextStatus();
  }
  std::string HtmlContentType() const override { return "public.html"; }

  // The statuses of the registration calls in order; 0 after the list.
  std::vector<std::int32_t> statuses;

 private:
  std::int32_t NextStatus() { return call_ < statuses.size() ? statuses[call_++] : 0; }

  std::shared_ptr<CallLog> log_;
  std::size_t call_ = 0;
};

class FakeOperatingSystem final : public IOperatingSystem {
 public:
  FakeOperatingSystem(std::shared_ptr<CallLog> log, int major, int minor, int patch)
      : log_(std::move(log)), version_(major, minor, patch) {}
  bool IsVersionAtLeast(int major, int minor, int patch) const override {
    log_->Add("IsVersionAtLeast(" + std::to_string(major) + "." + std::to_string(minor) + "." +
              std::to_string(patch) + ")");
    return version_ >= std::make_tuple(major, minor, patch);
  }

 private:
  std::shared_ptr<CallLog> log_;
  std::tuple<int, int, int> version_;
};

class FakeNotificationCenter final : public INotificationCenter {
 public:
  explicit FakeNotificationCenter(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  void SetDelegate(std::shared_ptr<INotificationCenterDelegate> new_delegate) override {
    log_->Add("SetDelegate()");
    std::lock_guard lock(mutex_);
    delegate_ = std::move(new_delegate);
  }
  std::future<NotificationSettings> GetNotificationSettingsAsync() override {
    log_->Add("GetNotificationSettings()");
    std::lock_guard lock(mutex_);
    if (settings_gate_) return settings_gate_->get_future();
    std::promise<NotificationSettings> promise;
    promise.set_value({status});
    return promise.get_future();
  }
  std::future<AuthorizationResult> RequestAuthorizationAsync(std::uint64_t options) override {
    log_->Add("RequestAuthorization(" + std::to_string(options) + ")");
    std::lock_guard lock(mutex_);
    std::promise<AuthorizationResult> promise;
    promise.set_value(authorization);
    return promise.get_future();
  }
  void AddRequest(const NotificationRequest& request, Completion completion) override {
    log_->Add("AddRequest(" + request.Title + ")");
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    completion(completion_error);
  }

  // Makes GetNotificationSettingsAsync answer only when ReleaseSettings is
  // called.
  void HoldSettings() {
    std::lock_guard lock(mutex_);
    settings_gate_.emplace();
  }
  void ReleaseSettings() {
    std::lock_guard lock(mutex_);
    settings_gate_->set_value({status});
  }
  std::vector<NotificationRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::shared_ptr<INotificationCenterDelegate> Delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
  }

  AuthorizationStatus status = AuthorizationStatus::kNotDetermined;
  AuthorizationResult authorization;
  std::optional<ReportedError> completion_error;

 private:
  std::shared_ptr<CallLog> log_;
  mutable std::mutex mutex_;
  std::shared_ptr<INotificationCenterDelegate> delegate_;
  std::vector<NotificationRequest> requests_;
  std::optional<std::promise<NotificationSettings>> settings_gate_;
};

}  // namespace quenmarta::mac::testing
