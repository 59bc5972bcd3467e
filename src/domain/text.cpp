/*
 * Provides ASCII case-insensitive comparisons, trimming of ASCII and Unicode white space from
 * UTF-8 text, and locale-independent number formatting. The comparisons fold only A to Z through
 * AsciiLower, so other bytes, UTF-8 sequences included, must match exactly. Trimming works on raw
 * bytes by recognizing the UTF-8 encodings of the space characters directly.
 */
#include "domain/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quenmarta {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  // An empty part is found at text.begin(), so it is contained in any non-empty text but not in an
  // empty one, where begin equals end.
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char x, char y) { return AsciiLower(x) == AsciiLower(y); }) != text.end();
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

namespace {

// The length of the white-space character that `text` starts with, or 0:
// ASCII white space and the Unicode space separators, line and paragraph
// separators, NEL and the no-break spaces.
std::size_t LeadingSpaceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.empty()) return 0;
  const unsigned char first = byte(0);
  if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
  // The byte pair C2 85 is NEL (U+0085), and C2 A0 is the no-break space U+00A0.
  if (first == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() < 3) return 0;
  if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
  if (first == 0xE2 && byte(1) == 0x80 &&
      (byte(2) <= 0x8A || byte(2) == 0xA8 || byte(2) == 0xA9 || byte(2) == 0xAF)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (first == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (first == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The length of the white-space character that `text` ends with, or 0.
std::size_t TrailingSpaceLength(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    // Tries endings of 1, 2 and 3 bytes and keeps the first that is exactly one space; for text
    // ending in E3 80 80, lengths 1 and 2 give 0 and length 3 matches.
    if (LeadingSpaceLength(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

}  // namespace

std::string_view TrimWhiteSpace(std::string_view text) {
  while (const std::size_t length = LeadingSpaceLength(text)) text.remove_prefix(length);
  while (const std::size_t length = TrailingSpaceLength(text)) text.remove_suffix(length);
  return text;
}

namespace {

template <typename T>
std::string FormatFloating(T value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  // Without a format argument, to_chars writes the shortest text that reads back as the same
  // value, ignoring the locale.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string FormatNumber(double value) { return FormatFloating(value); }
std::string FormatNumber(float value) { return FormatFloating(value); }

}  // namespace quenmarta
