#include "host/app/ui_application.h"

namespace quenmarta {

namespace {

// Both of the events' subscriptions, ended together.
class Subscriptions final : public IActivationSubscription {
 public:
  Subscriptions(std::unique_ptr<IActivationSubscription> open_urls,
                std::unique_ptr<IActivationSubscription> reopen)
      : open_urls_(std::move(open_urls)), reopen_(std::move(reopen)) {}

 private:
  std::unique_ptr<IActivationSubscription> open_urls_;
  std::unique_ptr<IActivationSubscription> reopen_;
};

}  // namespace

std::unique_ptr<IActivationSubscription> MacActivatableLifetime::SubscribeActivated(
    Handler handler) {
  auto shared = std::make_shared<Handler>(std::move(handler));
  // The handlers' work goes on after they return; nobody waits for it here.
  auto open_urls = events_->SubscribeOpenUrls([shared](const std::vector<std::string>& urls) {
    for (const std::string& url : urls) (*shared)(Activation{ActivationKind::OpenUri, url});
  });
  auto reopen = events_->SubscribeReopen([shared] {
    (*shared)(Activation{ActivationKind::Reopen, std::string()});
  });
  return std::make_unique<Subscriptions>(std::move(open_urls), std::move(reopen));
}

}  // namespace quenmarta
