#pragma once

#include <concepts>
#include <cstddef>
#include <stdexcept>

namespace quenmarta {

// A JSON text that does not read as the record asked for.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <typename T, typename... Types>
concept OneOf = (std::same_as<T, Types> || ...);

// How deep containers may nest in a JSON document that the infrastructure
// reads.
inline constexpr std::size_t kMaxJsonDepth = 64;

}  // namespace quenmarta
