#pragma once

#include <cstdint>
#include <string_view>

#include "platform/mac/notification_center.h"

namespace quenmarta::mac {

// The notification centre's delegate: notifications show as a banner with
// their sound even while this program is in front.
class UncDelegate final : public INotificationCenterDelegate {
 public:
  // The name under which the adapter registers the delegate class with the
  // Objective-C runtime.
  static constexpr std::string_view kRuntimeClassName = "Quenmarta_Mac_UncDelegate";
  static constexpr std::uint64_t kPresentationOptions = kPresentationBanner | kPresentationSound;

  void WillPresentNotification(PresentationHandler completion_handler) override;
};

}  // namespace quenmarta::mac
