#pragma once

#include <functional>
#include <future>
#include <stop_token>

namespace quenmarta {

// The UI toolkit's dispatcher loop as the host drives it: run until asked to
// stop; Wake makes a waiting loop look at its stop request at once.
class IMessagePump {
 public:
  virtual ~IMessagePump() = default;
  virtual void RunUntil(const std::stop_token& stop) = 0;
  virtual void Wake() = 0;
};

struct MainLoop {
  // Runs the operation `function` starts to its end while this thread pumps
  // `pump` (or simply waits, where the toolkit has no loop on this thread).
  // Returns however the operation ends; its failure is not passed on.
  static void Run(const std::function<std::future<void>()>& function, IMessagePump* pump);
};

}  // namespace quenmarta
