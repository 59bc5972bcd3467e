#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quenmarta {

// SHA-1 of a byte string. Browser ids are SHA-1 digests of short texts,
// computed on every routed link: a page of our own costs nothing to start,
// where a crypto library's first use costs about a millisecond.
std::array<std::uint8_t, 20> Sha1(std::string_view bytes);

}  // namespace quenmarta
