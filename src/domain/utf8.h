#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenmarta {

// The UTF-8 sequence at the start of a text.
struct Utf8Sequence {
  // The code point; the first byte when the sequence is not valid.
  char32_t code_point = 0;
  // The bytes it takes: the whole sequence when valid; otherwise the
  // maximal invalid subpart, that is the lead byte and the continuation
  // bytes that could still have completed it ("\xE2\x82" before another
  // character is 2), at least 1.
  std::size_t length = 0;
  // Whether it is a valid, shortest-form sequence of a Unicode scalar value
  // (no surrogates, nothing beyond U+10FFFF).
  bool valid = false;

  bool operator==(const Utf8Sequence&) const = default;
};

// Decodes the sequence that `text` (not empty) starts with.
inline Utf8Sequence DecodeUtf8Sequence(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code_point = 0;
  // The range of the next byte: narrower than 80..BF after E0, ED, F0 and
  // F4, which rules out overlong forms, surrogates and code points beyond
  // U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {lead, 1, false};
  }
  std::size_t good = 1;
  while (good < length && good < text.size()) {
    const auto next = static_cast<unsigned char>(text[good]);
    if (next < low || next > high) break;
    code_point = (code_point << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
    ++good;
  }
  if (good == length) return {code_point, length, true};
  return {lead, good, false};
}

// Walks the UTF-8 text one code point at a time. A byte that does not start a
// valid, shortest-form sequence is reported on its own with valid == false.
template <typename Visit>
void ForEachCodePoint(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(text.substr(i));
    if (sequence.valid) {
      visit(sequence.code_point, true);
      i += sequence.length;
    } else {
      visit(sequence.code_point, false);
      ++i;
    }
  }
}

// Whether the bytes are valid UTF-8.
bool IsValidUtf8(std::string_view text);

// Appends the UTF-8 form of `code_point`, a Unicode scalar value, to `out`.
void AppendUtf8(std::string& out, char32_t code_point);

// The bytes with each maximal invalid subpart replaced by one U+FFFD: a lead
// byte and the continuation bytes that could still have completed it
// ("\xE2\x82" before another character) become one replacement character; a
// byte that can start no sequence becomes one of its own. This is what
// standard UTF-8 decoders produce.
std::string ReplaceInvalidSequences(std::string_view bytes);

// The bytes with each byte that is not part of a valid sequence replaced by
// one U+FFFD ("\xE2\x82" becomes two).
std::string ReplaceInvalidBytes(std::string_view bytes);

}  // namespace quenmarta
