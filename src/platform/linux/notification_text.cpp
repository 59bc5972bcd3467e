#include "platform/linux/notification_text.h"

#include <algorithm>

#include "domain/utf8.h"

namespace quenmarta {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

}  // namespace

std::string NotificationText(std::string_view text, std::size_t max_bytes) {
  if (max_bytes < kEllipsis.size()) max_bytes = kEllipsis.size();
  std::string out;
  out.reserve(std::min(text.size(), max_bytes));
  // Where the text may be cut so that the ellipsis still fits.
  std::size_t cut = 0;
  bool full = false;
  bool after_cr = false;
  ForEachCodePoint(text, [&](char32_t code_point, bool valid) {
    if (full) return;
    const std::size_t before = out.size();
    if (!valid || code_point == 0) {
      out += kReplacement;
      after_cr = false;
    } else if (code_point == U'\r') {
      out += '\n';
      after_cr = true;
    } else if (code_point == U'\n' && after_cr) {
      after_cr = false;  // The "\n" of "\r\n" is already written.
    } else {
      AppendUtf8(out, code_point);
      after_cr = false;
    }
    if (out.size() + kEllipsis.size() <= max_bytes) cut = out.size();
    if (out.size() > max_bytes) {
      out.resize(std::min(cut, before));
      out += kEllipsis;
      full = true;
    }
  });
  return out;
}

std::string ShowLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (text[i] == '\n') {
      out += "\\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace quenmarta
