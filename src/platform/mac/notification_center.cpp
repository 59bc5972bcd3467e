#include "platform/mac/notification_center.h"

namespace quenmarta::mac {

std::string ToString(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::kNotDetermined:
      return "NotDetermined";
    case AuthorizationStatus::kDenied:
      return "Denied";
    case AuthorizationStatus::kAuthorized:
      return "Authorized";
    case AuthorizationStatus::kProvisional:
      return "Provisional";
    case AuthorizationStatus::kEphemeral:
      return "Ephemeral";
  }
  return std::to_string(static_cast<std::int64_t>(status));
}

}  // namespace quenmarta::mac
