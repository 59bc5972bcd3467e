/*
 * Validates, encodes and repairs UTF-8 text, walking the bytes with DecodeUtf8Sequence one
 * sequence at a time. Validation stops at the first invalid sequence. Repair copies valid
 * sequences and puts U+FFFD in place of invalid ones, differing only in how far it skips past
 * them.
 */
#include "domain/utf8.h"

namespace quenmarta {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Copies the valid sequences and writes one U+FFFD for each invalid part;
// an invalid part is the maximal subpart, or one byte with `per_byte`.
std::string Replace(std::string_view bytes, bool per_byte) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(bytes.substr(i));
    if (sequence.valid) {
      text.append(bytes.substr(i, sequence.length));
      i += sequence.length;
    } else {
      text += kReplacement;
      // For "\xE2\x82A", skipping the whole subpart writes one U+FFFD and then "A"; per-byte
      // skipping lands on 0x82, which is invalid on its own, so it writes two.
      i += per_byte ? 1 : sequence.length;
    }
  }
  return text;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(text.substr(i));
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t code_point) {
  // Picks the form by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, else four,
  // each continuation byte carrying six bits.
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::string ReplaceInvalidSequences(std::string_view bytes) { return Replace(bytes, false); }

std::string ReplaceInvalidBytes(std::string_view bytes) { return Replace(bytes, true); }

}  // namespace quenmarta
