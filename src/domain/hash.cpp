/*
 * Hashes text with SHA-1 after mapping every non-ASCII character or invalid byte to "?", then
 * writes the digest as lowercase hex.
 */
#include "domain/hash.h"

#include "domain/sha1.h"
#include "domain/utf8.h"

namespace quenmarta {

std::string Hash::ComputeSha1(std::string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t code_point, bool valid) {
    ascii.push_back(valid && code_point < 0x80 ? static_cast<char>(code_point) : '?');
  });

  const auto digest = Sha1(ascii);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (std::uint8_t byte : digest) {
    // The high nibble comes first, so byte 0xa5 becomes "a5".
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0f]);
  }
  return hex;
}

}  // namespace quenmarta
