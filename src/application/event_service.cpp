#include "application/event_service.h"

#include <algorithm>

namespace quenmarta {

Subscriber& Subscriber::operator=(Subscriber&& other) noexcept {
  if (this != &other) {
    if (!disposed_ && unsubscribe_) unsubscribe_();
    unsubscribe_ = std::exchange(other.unsubscribe_, nullptr);
    disposed_ = std::exchange(other.disposed_, true);
  }
  return *this;
}

Subscriber::~Subscriber() {
  if (!disposed_ && unsubscribe_) unsubscribe_();
}

void Subscriber::Dispose() {
  disposed_ = true;
  if (unsubscribe_) unsubscribe_();
}

Subscriber EventWrapper::Add(Function function, bool synchronous) {
  const std::uint64_t id = next_id_++;
  handlers_.update([&](const std::shared_ptr<const List>& current) {
    auto next = std::make_shared<List>(*current);
    next->push_back({id, std::move(function), synchronous});
    return std::shared_ptr<const List>(std::move(next));
  });
  return Subscriber([weak = weak_from_this(), id] {
    if (auto wrapper = weak.lock()) wrapper->Remove(id);
  });
}

void EventWrapper::Remove(std::uint64_t id) {
  handlers_.update([id](const std::shared_ptr<const List>& current) {
    auto next = std::make_shared<List>();
    next->reserve(current->size());
    for (const Entry& entry : *current) {
      if (entry.id != id) next->push_back(entry);
    }
    return std::shared_ptr<const List>(std::move(next));
  });
}

std::future<void> EventWrapper::InvokeAsync(const std::shared_ptr<const IEvent>& event,
                                            const Snapshot& handlers) {
  if (handlers->empty()) return Tasks::Completed();

  std::vector<std::future<void>> pending;
  pending.reserve(handlers->size());
  for (const Entry& entry : *handlers) {
    if (!entry.synchronous) {
      pending.push_back(entry.function(*event));
      continue;
    }
    try {
      pending.push_back(entry.function(*event));
    } catch (...) {
      // A synchronous handler that throws ends this publication.
      return Tasks::FromException(std::current_exception());
    }
  }
  // The event stays alive until the last handler's future has completed.
  return Tasks::WhenAll(std::move(pending), event);
}

std::shared_ptr<EventWrapper> EventService::Find(std::type_index type) const {
  std::shared_lock lock(wrappers_mutex_);
  auto found = wrappers_.find(type);
  return found == wrappers_.end() ? nullptr : found->second;
}

std::shared_ptr<EventWrapper> EventService::GetOrAdd(std::type_index type) {
  if (auto wrapper = Find(type)) return wrapper;
  std::unique_lock lock(wrappers_mutex_);
  auto& wrapper = wrappers_[type];
  if (!wrapper) wrapper = std::make_shared<EventWrapper>();
  return wrapper;
}

std::future<void> EventService::Publish(std::shared_ptr<const IEvent> event) {
  const auto wrapper = Find(typeid(*event));
  if (!wrapper) return Tasks::Completed();
  return wrapper->InvokeAsync(event);
}

std::future<void> EventService::PublishReplay(std::shared_ptr<const IReplayEvent> event) {
  EventWrapper::Snapshot handlers;
  {
    // The handler list is taken under the same lock as the replay set, so
    // that a replaying subscription falls wholly before or after it.
    std::lock_guard lock(replay_mutex_);
    const auto wrapper = Find(typeid(*event));
    const bool known = std::any_of(replay_.begin(), replay_.end(),
                                   [&](const auto& kept) { return kept->Equals(*event); });
    if (!known) replay_.push_back(event);
    PruneLocked();
    if (wrapper) handlers = wrapper->Handlers();
  }
  if (!handlers) return Tasks::Completed();
  return EventWrapper::InvokeAsync(event, handlers);
}

Subscriber EventService::Add(std::type_index type, EventWrapper::Function function,
                             bool synchronous) {
  return GetOrAdd(type)->Add(std::move(function), synchronous);
}

Subscriber EventService::AddReplaying(std::type_index type, EventWrapper::Function function,
                                      const IReplayEvent& replay) {
  std::shared_ptr<const IReplayEvent> stored;
  Subscriber subscriber;
  {
    std::lock_guard lock(replay_mutex_);
    PruneLocked();
    auto found = std::find_if(replay_.begin(), replay_.end(),
                              [&](const auto& kept) { return kept->Equals(replay); });
    if (found != replay_.end()) stored = *found;
    subscriber = GetOrAdd(type)->Add(function, false);
  }
  // Called outside the lock; its future is neither awaited nor observed, but
  // the event outlives it.
  if (stored) {
    std::vector<std::future<void>> handled;
    handled.push_back(function(*stored));
    Tasks::WhenAll(std::move(handled), stored);
  }
  return subscriber;
}

void EventService::PruneLocked() {
  const DateTime now = time_->UtcNow();
  std::erase_if(replay_, [now](const auto& kept) { return kept->IsExpiredAt(now); });
}

}  // namespace quenmarta
