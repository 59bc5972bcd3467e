#pragma once

#include <stdexcept>

namespace quenmarta {

// A text that does not read as the value its type tag promises.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value of another type than the one asked for.
class InvalidCastError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An operation called in a state that does not allow it.
class InvalidOperationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace quenmarta
