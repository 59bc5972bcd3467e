#include "domain/hash.h"

#include <openssl/sha.h>

#include "domain/utf8.h"

namespace quenmarta {

std::string Hash::ComputeSha1(std::string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  ForEachCodePoint(text, [&](char32_t code_point, bool valid) {
    ascii.push_back(valid && code_point < 0x80 ? static_cast<char>(code_point) : '?');
  });

  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size(), digest);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * SHA_DIGEST_LENGTH);
  for (unsigned char byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0f]);
  }
  return hex;
}

}  // namespace quenmarta
