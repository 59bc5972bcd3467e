#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "application/event_service.h"

namespace quenmarta {

// Raises a change notification (sender, property name) to its listeners.
class HasProperties {
 public:
  using Listener = std::function<void(const HasProperties& sender, std::string_view property)>;

  virtual ~HasProperties() = default;

  // Listens for PropertyChanged until the returned handle is disposed.
  Subscriber SubscribePropertyChanged(Listener listener);

  // Raises PropertyChanged with this object as sender.
  void OnPropertyChanged(std::string_view property) const;

 private:
  struct Listeners {
    std::mutex mutex;
    std::uint64_t next_id = 1;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const Listener>>> entries;
  };
  std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
};

}  // namespace quenmarta
