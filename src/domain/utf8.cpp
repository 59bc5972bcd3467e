#include "domain/utf8.h"

namespace quenmarta {

bool IsValidUtf8(std::string_view text) {
  bool all_valid = true;
  ForEachCodePoint(text, [&](char32_t, bool valid) { all_valid = all_valid && valid; });
  return all_valid;
}

namespace {

struct Sequence {
  std::size_t length;
  bool valid;
};

// The sequence that `text` (not empty) starts with: a whole character, or a
// maximal invalid sequence (a lead byte with the continuation bytes that
// may follow it there, cut short, or a stray byte).
Sequence SequenceAt(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, true};
  std::size_t expected = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    expected = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    expected = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    expected = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  while (length < expected && length < text.size()) {
    const unsigned char next = byte(length);
    if (next < low || next > high) break;
    low = 0x80;
    high = 0xBF;
    ++length;
  }
  return {length, length == expected};
}

}  // namespace

std::string ToValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string result;
  result.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    const Sequence sequence = SequenceAt(text.substr(i));
    if (sequence.valid) {
      result.append(text.substr(i, sequence.length));
    } else {
      result += "\xEF\xBF\xBD";
    }
    i += sequence.length;
  }
  return result;
}

}  // namespace quenmarta
