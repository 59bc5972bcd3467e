#include "platform/mac/unc_delegate.h"

namespace quenmarta::mac {

void UncDelegate::WillPresentNotification(PresentationHandler completion_handler) {
  completion_handler(kPresentationOptions);
}

}  // namespace quenmarta::mac
