#include "domain/utf8.h"

namespace quenmarta {

bool IsValidUtf8(std::string_view text) {
  bool all_valid = true;
  ForEachCodePoint(text, [&](char32_t, bool valid) { all_valid = all_valid && valid; });
  return all_valid;
}

namespace {

// How long the sequence that `lead` starts is, and the range its second
// byte must lie in (narrower than 80..BF after E0, ED, F0 and F4, which
// rules out overlong forms, surrogates and code points beyond U+10FFFF);
// length 0 when `lead` starts no sequence.
struct LeadByte {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

LeadByte Classify(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string ReplaceInvalidSequences(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const LeadByte lead = Classify(static_cast<unsigned char>(bytes[i]));
    if (lead.length == 0) {
      text += kReplacement;
      ++i;
      continue;
    }
    // How many bytes of the sequence are well formed so far.
    std::size_t good = 1;
    while (good < lead.length && i + good < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + good]);
      const unsigned char low = good == 1 ? lead.second_low : 0x80;
      const unsigned char high = good == 1 ? lead.second_high : 0xBF;
      if (next < low || next > high) break;
      ++good;
    }
    if (good == lead.length) {
      text.append(bytes.substr(i, good));
    } else {
      text += kReplacement;
    }
    i += good;
  }
  return text;
}

}  // namespace quenmarta
