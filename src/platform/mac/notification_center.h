#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/mac/reported_error.h"

namespace quenmarta::mac {

// Whether the user lets this program show notifications; the values are
// the system's.
enum class AuthorizationStatus : std::int64_t {
  kNotDetermined = 0,
  kDenied = 1,
  kAuthorized = 2,
  kProvisional = 3,
  kEphemeral = 4,
};
// The status's name ("Authorized"); the number for a value without one.
std::string ToString(AuthorizationStatus status);

// Authorization option bits.
inline constexpr std::uint64_t kAuthorizationBadge = 1;
inline constexpr std::uint64_t kAuthorizationSound = 2;
inline constexpr std::uint64_t kAuthorizationAlert = 4;

// Presentation option bits for a notification arriving while this program
// is in front.
inline constexpr std::uint64_t kPresentationBadge = 1;
inline constexpr std::uint64_t kPresentationSound = 2;
inline constexpr std::uint64_t kPresentationList = 8;
inline constexpr std::uint64_t kPresentationBanner = 16;

struct NotificationSettings {
  AuthorizationStatus Status = AuthorizationStatus::kNotDetermined;
};

struct AuthorizationResult {
  bool Granted = false;
  // What the system reported along with a refusal, if anything.
  std::optional<ReportedError> Error;
};

enum class NotificationSound { kNone, kDefault };

// A notification delivered at once (a request without a trigger).
struct NotificationRequest {
  std::string Identifier;
  std::string Title;
  std::string Subtitle;
  std::string Body;
  NotificationSound Sound = NotificationSound::kNone;

  bool operator==(const NotificationRequest&) const = default;
};

// Decides how notifications show while this program is in front.
class INotificationCenterDelegate {
 public:
  using PresentationHandler = std::function<void(std::uint64_t options)>;
  virtual ~INotificationCenterDelegate() = default;
  // Called for each notification arriving while this program is in front;
  // hands the presentation options to `completion_handler`.
  virtual void WillPresentNotification(PresentationHandler completion_handler) = 0;
};

// This program's notification centre.
class INotificationCenter {
 public:
  using Completion = std::function<void(std::optional<ReportedError> error)>;
  virtual ~INotificationCenter() = default;

  virtual void SetDelegate(std::shared_ptr<INotificationCenterDelegate> delegate) = 0;
  virtual std::future<NotificationSettings> GetNotificationSettingsAsync() = 0;
  // Asks the user (once; later calls give the stored answer) to allow the
  // authorization `options`.
  virtual std::future<AuthorizationResult> RequestAuthorizationAsync(std::uint64_t options) = 0;
  // Schedules `request`; `completion` learns the outcome later, on a thread
  // of the system's choosing.
  virtual void AddRequest(const NotificationRequest& request, Completion completion) = 0;
};

}  // namespace quenmarta::mac
