#pragma once

namespace quenmarta::mac {

// The running system's version.
class IOperatingSystem {
 public:
  virtual ~IOperatingSystem() = default;
  // True on macOS `major`.`minor`.`patch` or later.
  virtual bool IsVersionAtLeast(int major, int minor, int patch) const = 0;
};

}  // namespace quenmarta::mac
