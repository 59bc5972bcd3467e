#include "application/log_text.h"

#include <algorithm>
#include <array>

#include "domain/utf8.h"

namespace quenmarta {

namespace {

constexpr std::array<char, 16> kHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void AppendHexByte(std::string& out, std::string_view prefix, unsigned value) {
  out += prefix;
  out += kHex[(value >> 4) & 0xf];
  out += kHex[value & 0xf];
}

}  // namespace

std::string LogText(std::string_view value) {
  std::string out;
  out.reserve(std::min(value.size(), kLogValueLimit) + 16);
  std::size_t i = 0;
  while (i < value.size()) {
    const Utf8Sequence sequence = DecodeUtf8Sequence(value.substr(i));
    const std::size_t length = sequence.valid ? sequence.length : 0;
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
    } else if (length == 3 && byte == 0xe2 && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(value[i + 2]) & 0xfe) == 0xa8) {
      // U+2028 and U+2029, the line and paragraph separators: readers of
      // the log that follow Unicode break lines there.
      AppendHexByte(out, "\\u20", static_cast<unsigned char>(value[i + 2]) - 0x80u);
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
