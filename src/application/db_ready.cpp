#include "application/db_ready.h"

#include <memory>
#include <mutex>

namespace quenmarta {

namespace {
struct DbReadyState {
  std::mutex mutex;
  bool handled = false;
  bool disposed = false;
};
}  // namespace

Subscriber SubscribeDbReady(IEventService& events, IRepo& repo,
                            std::function<std::future<void>(const DbEvent::Ready&)> handler) {
  auto state = std::make_shared<DbReadyState>();
  Subscriber bus = events.Subscribe<DbEvent::Ready>(
      [state, handler](const DbEvent::Ready& event) {
        {
          std::lock_guard lock(state->mutex);
          state->handled = true;
        }
        return handler(event);
      },
      DbEvent::Ready::Instance());
  // The repository completes its readiness after the publication of Ready:
  // when this runs, the publication has either reached the handler above or
  // passed before it was there.
  repo.WhenReady([state, handler] {
    std::lock_guard lock(state->mutex);
    if (state->handled || state->disposed) return;
    state->handled = true;
    try {
      handler(DbEvent::Ready::Instance());
    } catch (...) {
      // Lost, as the failure of a replayed call is.
    }
  });
  return Subscriber([state, bus = std::make_shared<Subscriber>(std::move(bus))] {
    {
      std::lock_guard lock(state->mutex);
      state->disposed = true;
    }
    bus->Dispose();
  });
}

}  // namespace quenmarta
