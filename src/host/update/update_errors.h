#pragma once

#include <stdexcept>

namespace quenmarta {

// A failure of the updater: an unreachable or unreadable feed, a transfer
// error, a package that fails verification, an installation it cannot
// update. The message says which.
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Work given up because its stop token was triggered.
class OperationCanceledError : public std::runtime_error {
 public:
  OperationCanceledError() : std::runtime_error("The operation was canceled.") {}
};

}  // namespace quenmarta
