#pragma once

#include <functional>
#include <string>

namespace quenmarta {

class AppDelegate;

// An application-defined event that wakes the application loop.
struct WakeEvent {
  int Type = 15;
  double X = 0;
  double Y = 0;
  unsigned long ModifierFlags = 0;
  double Timestamp = 0;
  long WindowNumber = 0;
  short Subtype = 0;
  long Data1 = 0;
  long Data2 = 0;
  bool operator==(const WakeEvent&) const = default;
};

// The application object of the operating system's own loop, which hands
// over the links it was started for.
class ICocoaApplication {
 public:
  virtual ~ICocoaApplication() = default;
  virtual void Initialize() = 0;
  virtual void SetDelegate(AppDelegate* app_delegate) = 0;
  // Runs the loop on the main thread until Stop.
  virtual void Run() = 0;
  virtual void Stop() = 0;
  virtual void PostEvent(const WakeEvent& event, bool at_start) = 0;
  virtual void PerformOnMainThread(std::function<void()> action) = 0;
  // The path of the running application bundle.
  virtual std::string BundlePath() const = 0;
};

}  // namespace quenmarta
