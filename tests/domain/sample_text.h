#pragma once

// Texts for the robustness tests: every ASCII character, random valid UTF-8,
// random bytes and large links.

#include <random>
#include <string>

namespace quenmarta::testing_text {

inline std::string EncodeUtf8(char32_t code_point) {
  std::string text;
  if (code_point < 0x80) {
    text.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    text.push_back(static_cast<char>(0xc0 | (code_point >> 6)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else if (code_point < 0x10000) {
    text.push_back(static_cast<char>(0xe0 | (code_point >> 12)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else {
    text.push_back(static_cast<char>(0xf0 | (code_point >> 18)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3f)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  }
  return text;
}

// The 128 ASCII characters, NUL included, in order.
inline std::string AllAscii() {
  std::string text;
  for (int c = 0; c < 0x80; ++c) text.push_back(static_cast<char>(c));
  return text;
}

// Every ASCII character that is neither a letter nor a digit, white space and
// control characters included.
inline std::string AsciiPunctuationAndControls() {
  std::string text;
  for (int c = 0; c < 0x80; ++c) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alphanumeric) text.push_back(static_cast<char>(c));
  }
  return text;
}

// Valid UTF-8 of `count` characters drawn mostly from ASCII (so that
// metacharacters are frequent) and otherwise from the whole code space.
inline std::string RandomUtf8(std::mt19937& random, int count) {
  std::uniform_int_distribution<int> plane(0, 3);
  std::uniform_int_distribution<char32_t> ascii(0, 0x7f);
  std::uniform_int_distribution<char32_t> any(0x80, 0x10ffff);
  std::string text;
  for (int i = 0; i < count; ++i) {
    char32_t code_point = plane(random) == 0 ? any(random) : ascii(random);
    if (code_point >= 0xd800 && code_point <= 0xdfff) code_point = 0xfffd;
    text += EncodeUtf8(code_point);
  }
  return text;
}

// Random bytes, mostly not valid UTF-8.
inline std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

// A link of about `size` bytes with a long query string.
inline std::string HugeUrl(std::size_t size) {
  std::string url = "https://www.example.com/path?q=";
  while (url.size() < size) url += "abc%20def&utm_source=x&";
  url.resize(size);
  return url;
}

}  // namespace quenmarta::testing_text
