#include "application/db_ready.h"

#include <memory>
#include <mutex>

#include "application/env.h"
#include "application/logging.h"
#include "application/tasks.h"

namespace quenmarta {

namespace {
struct DbReadyState {
  std::mutex mutex;
  bool handled = false;
  bool disposed = false;
};

// No publication awaits the call made for a late subscriber: its failure is
// logged, so that it does not vanish.
void LogFailure(const std::exception_ptr& error) {
  if (auto logger = Env::Logger()) {
    LogWithException(*logger, spdlog::level::err, error,
                     "Handling the ready database for a late subscriber failed");
  }
}

void Observe(std::future<void> handled) {
  if (!handled.valid()) return;
  Tasks::ContinueWith(std::move(handled), [](std::future<void> done) {
    try {
      done.get();
    } catch (...) {
      LogFailure(std::current_exception());
    }
  });
}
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
      Observe(handler(DbEvent::Ready::Instance()));
    } catch (...) {
      LogFailure(std::current_exception());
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
