#pragma once

namespace quenmarta {

// The outcome of storing a typed setting.
enum class ConfigSetResult { Added = 0, Updated = 1, Unchanged = 2 };

// A typed user setting bound to a key.
template <typename T>
class IConfig {
 public:
  virtual ~IConfig() = default;
  virtual T Value() const = 0;
  virtual void SetValue(T value) = 0;
  // Reads the stored row into Value; the current value when there is none.
  virtual T Get() = 0;
  // Stores `value` and sets Value.
  virtual ConfigSetResult Set(T value) = 0;
};

}  // namespace quenmarta
