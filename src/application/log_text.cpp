#include "application/log_text.h"

#include <algorithm>
#include <array>

namespace quenmarta {

namespace {

constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void AppendHexByte(std::string& out, std::string_view prefix, unsigned value) {
  out += prefix;
  out += kHex[(value >> 4) & 0xf];
  out += kHex[value & 0xf];
}

// The length of the valid UTF-8 sequence starting at `i`, or 0.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t minimum = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xe0) == 0xc0) {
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
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xc0) != 0x80) return 0;
    code_point = (code_point << 6) | (next & 0x3f);
  }
  if (code_point < minimum || code_point > 0x10ffff ||
      (code_point >= 0xd800 && code_point <= 0xdfff)) {
    return 0;
  }
  return length;
}

}  // namespace

std::string LogText(std::string_view value) {
  std::string out;
  out.reserve(std::min(value.size(), kLogValueLimit) + 16);
  std::size_t i = 0;
  while (i < value.size()) {
    const std::size_t length = SequenceLength(value, i);
    if (i + std::max<std::size_t>(length, 1) > kLogValueLimit) break;
    const auto byte = static_cast<unsigned char>(value[i]);
    if (length == 0) {
      AppendHexByte(out, "\\x", byte);
      ++i;
      continue;
    }
    if (length == 1) {
      if (byte == '\n') {
        out += "\\n";
      } else if (byte == '\r') {
        out += "\\r";
      } else if (byte == '\t') {
        out += "\\t";
      } else if (byte < 0x20 || byte == 0x7f) {
        AppendHexByte(out, "\\x", byte);
      } else {
        out += static_cast<char>(byte);
      }
    } else if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(value[i + 1]) < 0xa0) {
      // U+0080 to U+009F, the C1 controls.
      AppendHexByte(out, "\\u00", static_cast<unsigned char>(value[i + 1]));
    } else {
      out.append(value.substr(i, length));
    }
    i += length;
  }
  if (i < value.size()) {
    out += "\xe2\x80\xa6 [cut, ";
    out += std::to_string(value.size());
    out += " bytes in all]";
  }
  return out;
}

}  // namespace quenmarta
