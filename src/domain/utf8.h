#pragma once

#include <string>
#include <string_view>

namespace quenmarta {

// Walks the UTF-8 text one code point at a time. A byte that does not start a
// valid, shortest-form sequence is reported on its own with valid == false.
template <typename Visit>
void ForEachCodePoint(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code_point = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2;
      code_point = lead & 0x1f;
      minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      code_point = lead & 0x0f;
      minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      code_point = lead & 0x07;
      minimum = 0x10000;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) valid = false;
      code_point = (code_point << 6) | (next & 0x3f);
    }
    if (valid && length > 1 &&
        (code_point < minimum || code_point > 0x10ffff ||
         (code_point >= 0xd800 && code_point <= 0xdfff))) {
      valid = false;
    }
    if (valid) {
      visit(code_point, true);
      i += length;
    } else {
      visit(static_cast<char32_t>(lead), false);
      ++i;
    }
  }
}

// Whether the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view text);

// The bytes with each maximal invalid subsequence replaced by one U+FFFD:
// a lead byte and the continuation bytes that could still have completed
// it ("\xE2\x82" before another character) become one replacement
// character; a byte that can start no sequence becomes one of its own.
std::string ReplaceInvalidSequences(std::string_view bytes);

}  // namespace quenmarta
