#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "application/contracts/roles.h"
#include "application/shared_slot.h"
#include "application/tasks.h"
#include "domain/events.h"

namespace quenmarta {

// A subscription. Disposing it runs its unsubscribe action (every call runs
// it again, which changes nothing after the first); destroying a handle that
// was never disposed disposes it.
class Subscriber {
 public:
  Subscriber() = default;
  explicit Subscriber(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
  Subscriber(Subscriber&& other) noexcept
      : unsubscribe_(std::exchange(other.unsubscribe_, nullptr)),
        disposed_(std::exchange(other.disposed_, true)) {}
  Subscriber& operator=(Subscriber&& other) noexcept;
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;
  ~Subscriber();

  void Dispose();

 private:
  std::function<void()> unsubscribe_;
  bool disposed_ = false;
};

template <typename T>
concept Event = std::derived_from<T, IEvent>;

// The handler list of one event type.
class EventWrapper : public std::enable_shared_from_this<EventWrapper> {
 public:
  using Function = std::function<std::future<void>(const IEvent&)>;

  // Adds a handler function. An asynchronous one reports its errors through
  // its future; a synchronous one may throw, which stops the publication.
  Subscriber Add(Function function, bool synchronous);

  // Calls every handler in subscription order on this thread, then completes
  // once all their futures have; fails with the first error in list order.
  std::future<void> InvokeAsync(const std::shared_ptr<const IEvent>& event) const {
    return InvokeAsync(event, Handlers());
  }

  std::size_t HandlerCount() const { return Handlers()->size(); }

 private:
  struct Entry {
    std::uint64_t id;
    Function function;
    bool synchronous;
  };
  using List = std::vector<Entry>;

 public:
  // The handlers as they stand, for a publication that takes its list
  // earlier than it calls them.
  using Snapshot = std::shared_ptr<const List>;
  Snapshot Handlers() const { return handlers_.load(); }
  // As above, over the handlers of `handlers`.
  static std::future<void> InvokeAsync(const std::shared_ptr<const IEvent>& event,
                                       const Snapshot& handlers);

 private:
  void Remove(std::uint64_t id);

  // Replaced as a whole: a publication works on the list it took at its
  // start.
  SharedSlot<const List> handlers_{std::make_shared<const List>()};
  std::atomic<std::uint64_t> next_id_{1};
};

// The in-process publish/subscribe bus. Handlers are found by the exact
// run-time type of the event.
class IEventService {
 public:
  virtual ~IEventService() = default;

  // Publishes `event` to the subscribers of its type. A replayable event is
  // also kept for later replaying subscribers until it expires.
  template <Event T>
  std::future<void> PublishAsync(const T& event) {
    return PublishAsync(std::make_shared<const T>(event));
  }
  // The same for an event the caller already shares: it is not copied, and
  // the caller may read it again afterwards (a message of many MiB).
  template <Event T>
  std::future<void> PublishAsync(std::shared_ptr<const T> event) {
    if constexpr (std::derived_from<T, IReplayEvent>) {
      return PublishReplay(std::move(event));
    } else {
      return Publish(std::move(event));
    }
  }

  // handler: const T& → std::future<void>
  // clang-format off
  template <Event T, typename F>
    requires std::is_same_v<std::invoke_result_t<F, const T&>, std::future<void>>
  Subscriber Subscribe(F handler) {
    // clang-format on
    return Add(typeid(T), Asynchronous<T>(std::move(handler)), false);
  }

  // handler: () → std::future<void>; it is not given the event.
  // clang-format off
  template <Event T, typename F>
    requires std::is_same_v<std::invoke_result_t<F>, std::future<void>>
  Subscriber Subscribe(F handler) {
    // clang-format on
    return Add(typeid(T),
               Asynchronous<T>([handler = std::move(handler)](const T&) { return handler(); }),
               false);
  }

  // handler: const T& → void, run synchronously.
  // clang-format off
  template <Event T, typename F>
    requires std::is_void_v<std::invoke_result_t<F, const T&>>
  Subscriber Subscribe(F handler) {
    // clang-format on
    return Add(
        typeid(T),
        [handler = std::move(handler)](const IEvent& event) {
          handler(static_cast<const T&>(event));
          return Tasks::Completed();
        },
        true);
  }

  // As the first form, after calling `handler` at once with `replay` when
  // an equal event was published and has not expired yet.
  // clang-format off
  template <Event T, typename F>
    requires std::derived_from<T, IReplayEvent> &&
             std::is_same_v<std::invoke_result_t<F, const T&>, std::future<void>>
  Subscriber Subscribe(F handler, const T& replay) {
    // clang-format on
    return AddReplaying(typeid(T), Asynchronous<T>(std::move(handler)), replay);
  }

 protected:
  virtual std::future<void> Publish(std::shared_ptr<const IEvent> event) = 0;
  virtual std::future<void> PublishReplay(std::shared_ptr<const IReplayEvent> event) = 0;
  virtual Subscriber Add(std::type_index type, EventWrapper::Function function,
                         bool synchronous) = 0;
  // Adds `function` and calls it once with the kept event equal to `replay`,
  // if any. Against a replay publication of that event this is atomic: the
  // function is either called by the replay or reached by the publication,
  // never both and never neither.
  virtual Subscriber AddReplaying(std::type_index type, EventWrapper::Function function,
                                  const IReplayEvent& replay) = 0;

 private:
  // Wraps an asynchronous handler so that a throw becomes a failed future.
  template <Event T, typename F>
  static EventWrapper::Function Asynchronous(F handler) {
    return [handler = std::move(handler)](const IEvent& event) -> std::future<void> {
      try {
        return handler(static_cast<const T&>(event));
      } catch (...) {
        return Tasks::FromException(std::current_exception());
      }
    };
  }
};

class EventService final : public IEventService {
 public:
  // `time` tells when kept events expire.
  explicit EventService(std::shared_ptr<const ITime> time = std::make_shared<SystemTime>())
      : time_(std::move(time)) {}

 protected:
  std::future<void> Publish(std::shared_ptr<const IEvent> event) override;
  std::future<void> PublishReplay(std::shared_ptr<const IReplayEvent> event) override;
  Subscriber Add(std::type_index type, EventWrapper::Function function, bool synchronous) override;
  Subscriber AddReplaying(std::type_index type, EventWrapper::Function function,
                          const IReplayEvent& replay) override;

 private:
  std::shared_ptr<EventWrapper> Find(std::type_index type) const;
  std::shared_ptr<EventWrapper> GetOrAdd(std::type_index type);
  // Drops expired events; the caller holds replay_mutex_.
  void PruneLocked();

  std::shared_ptr<const ITime> time_;

  mutable std::shared_mutex wrappers_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<EventWrapper>> wrappers_;

  // Taken before wrappers_mutex_ when both are held.
  std::mutex replay_mutex_;
  std::vector<std::shared_ptr<const IReplayEvent>> replay_;
};

// Reaches nobody: the bus of the design-time composition.
class EmptyEventService final : public IEventService {
 protected:
  std::future<void> Publish(std::shared_ptr<const IEvent>) override { return Tasks::Completed(); }
  std::future<void> PublishReplay(std::shared_ptr<const IReplayEvent>) override {
    return Tasks::Completed();
  }
  Subscriber Add(std::type_index, EventWrapper::Function, bool) override {
    return Subscriber([] {});
  }
  Subscriber AddReplaying(std::type_index, EventWrapper::Function, const IReplayEvent&) override {
    return Subscriber([] {});
  }
};

}  // namespace quenmarta
