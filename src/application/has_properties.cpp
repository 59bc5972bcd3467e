#include "application/has_properties.h"

namespace quenmarta {

Subscriber HasProperties::SubscribePropertyChanged(Listener listener) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(listeners_->mutex);
    id = listeners_->next_id++;
    listeners_->entries.emplace_back(id, std::make_shared<const Listener>(std::move(listener)));
  }
  return Subscriber([weak = std::weak_ptr(listeners_), id] {
    if (auto listeners = weak.lock()) {
      std::lock_guard lock(listeners->mutex);
      std::erase_if(listeners->entries, [id](const auto& entry) { return entry.first == id; });
    }
  });
}

void HasProperties::OnPropertyChanged(std::string_view property) const {
  std::vector<std::shared_ptr<const Listener>> listeners;
  {
    std::lock_guard lock(listeners_->mutex);
    for (const auto& entry : listeners_->entries) listeners.push_back(entry.second);
  }
  for (const auto& listener : listeners) (*listener)(*this, property);
}

}  // namespace quenmarta
