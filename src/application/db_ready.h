#pragma once

#include <functional>
#include <future>

#include "application/contracts/repo.h"
#include "application/event_service.h"

namespace quenmarta {

// Subscribes `handler` to DbEvent::Ready with the replay of its instance,
// and also hands it the instance once when the repository is ready but the
// event came too early for this subscriber: after its replay window, or
// while this subscriber was being made. So the handler runs once the
// database is ready however late the subscription, and again at every later
// publication. Disposing the subscription also drops that one call.
Subscriber SubscribeDbReady(IEventService& events, IRepo& repo,
                            std::function<std::future<void>(const DbEvent::Ready&)> handler);

}  // namespace quenmarta
