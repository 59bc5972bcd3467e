#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/mac/system_url.h"

namespace quenmarta::mac {

// An application bundle.
class IBundle {
 public:
  virtual ~IBundle() = default;
  // Empty when the bundle has no identifier.
  virtual std::optional<std::string> BundleIdentifier() const = 0;
  // The bundle's folder, as a file URL.
  virtual SystemUrl BundleUrl() const = 0;
};

// Finds bundles.
class IBundles {
 public:
  virtual ~IBundles() = default;
  // This program's own bundle; null when it has none.
  virtual std::shared_ptr<IBundle> MainBundle() = 0;
  // The bundle at `url`; null when there is none.
  virtual std::shared_ptr<IBundle> BundleAtUrl(const SystemUrl& url) = 0;
};

}  // namespace quenmarta::mac
