/*
 * Builds a version-7 UUID: the first 48 bits hold the Unix time in milliseconds, big-endian; the
 * rest come from a per-thread 64-bit Mersenne Twister seeded once from std::random_device, with
 * the version and variant bits then overwritten.
 */
#include "infrastructure/uuid.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <random>

namespace quenmarta {

std::string NewUuidV7() {
  using namespace std::chrono;
  const auto milliseconds = static_cast<std::uint64_t>(
      duration_cast<std::chrono::milliseconds>(system_clock::now().time_since_epoch()).count());

  thread_local std::mt19937_64 random{std::random_device{}()};
  std::array<std::uint8_t, 16> bytes{};
  // Byte 0 takes bits 47 to 40 and byte 5 bits 7 to 0, so the leading hex digits follow the time.
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(milliseconds >> (40 - 8 * i));
  const std::uint64_t a = random();
  const std::uint64_t b = random();
  for (int i = 6; i < 16; ++i) {
    // i % 8 picks the shift: bytes 6 and 7 take a's top two bytes, bytes 8 to 13 its low six, and
    // bytes 14 and 15 b's top two.
    bytes[i] = static_cast<std::uint8_t>((i < 14 ? a : b) >> (8 * (i % 8)));
  }
  bytes[6] = static_cast<std::uint8_t>(0x70 | (bytes[6] & 0x0f));  // version 7
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3f));  // RFC 4122 variant

  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 32 digits plus 4 dashes
    // making the reserved 36.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace quenmarta
