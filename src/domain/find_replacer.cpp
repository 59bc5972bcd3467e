/*
 * Performs regular-expression find-and-replace with templates that can insert captured groups,
 * either raw or percent-decoded. Replace builds the expression from the pattern kind, skips inputs
 * that lack a literal every match must contain, then lets a cached Regex call back once per match.
 * The callback expands the template in two passes, "unescape($n)" first and "$n" second, both
 * through ReplaceGroupReferences, which parses each group number with an overflow check.
 */
#include "domain/find_replacer.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "domain/regex.h"
#include "domain/required_literal.h"
#include "domain/utf8.h"

namespace quenmarta {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The group number written as decimal digits, as a 32-bit integer.
std::int32_t ParseGroupNumber(std::string_view digits) {
  // The value is held in 64 bits and checked after each digit, so "9999999999" throws at its tenth
  // digit instead of wrapping.
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) {
      throw std::overflow_error("Group number " + std::string(digits) +
                                " in the replacement template is too large for a 32-bit integer");
    }
  }
  return static_cast<std::int32_t>(value);
}

// Replaces each "<prefix><digits><suffix>" of `text` with `group(number)`.
template <typename Substitute>
std::string ReplaceGroupReferences(std::string_view text, std::string_view prefix,
                                   std::string_view suffix, Substitute&& substitute) {
  std::string result;
  std::size_t copied = 0;
  std::size_t at = text.find(prefix);
  while (at != std::string_view::npos) {
    const std::size_t digits_start = at + prefix.size();
    std::size_t digits_end = digits_start;
    while (digits_end < text.size() && IsDigit(text[digits_end])) ++digits_end;
    // Both digits and the suffix are required; otherwise the prefix is literal and the search
    // resumes one byte later, so "$x" or "unescape($1" stay as written. An empty suffix always
    // matches.
    if (digits_end > digits_start && text.substr(digits_end).starts_with(suffix)) {
      result.append(text.substr(copied, at - copied));
      result += substitute(ParseGroupNumber(text.substr(digits_start, digits_end - digits_start)));
      copied = digits_end + suffix.size();
      // Searching from copied means substituted text is never rescanned.
      at = text.find(prefix, copied);
    } else {
      at = text.find(prefix, at + 1);
    }
  }
  // No reference was found, because copied is still 0, so the text is returned unchanged.
  if (copied == 0) return std::string(text);
  result.append(text.substr(copied));
  return result;
}

}  // namespace

std::string FindReplacer::UnescapeDataString(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%' || i + 2 >= text.size() || HexValue(text[i + 1]) < 0 ||
        HexValue(text[i + 2]) < 0) {
      result.push_back(text[i++]);
      continue;
    }
    // Decode a whole run of escapes at once so that multi-byte characters
    // come together; bytes that are not valid UTF-8 keep their escape.
    std::string bytes;
    std::vector<std::size_t> sources;
    // Collects the whole run of escapes; for example, "%C3%A9" gives bytes C3 A9 with sources 0
    // and 3.
    while (i + 2 < text.size() && text[i] == '%' && HexValue(text[i + 1]) >= 0 &&
           HexValue(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      sources.push_back(i);
      i += 3;
    }
    std::size_t byte_index = 0;
    // Each invalid byte gets back its three-character escape from sources, while a valid code
    // point copies its bytes, so "%C3%A9" becomes "é" and "%FF" stays "%FF".
    ForEachCodePoint(bytes, [&](char32_t code_point, bool valid) {
      if (!valid) {
        result.append(text.substr(sources[byte_index], 3));
        ++byte_index;
        return;
      }
      const std::size_t length = code_point < 0x80      ? 1
                                 : code_point < 0x800   ? 2
                                 : code_point < 0x10000 ? 3
                                                        : 4;
      result.append(bytes, byte_index, length);
      byte_index += length;
    });
  }
  return result;
}

std::string FindReplacer::Replace(std::string_view input, std::string_view pattern,
                                  const PatternType& kind, std::string_view template_text) {
  const std::string expression = PatternType::ToRegex(kind, pattern);
  // An input that lacks what every match holds is left as it is, without
  // compiling the expression (which is known to compile).
  thread_local std::string required;
  if (RequiredLiteral::Find(expression, required) &&
      input.find(required) == std::string_view::npos) {
    return std::string(input);
  }
  const auto regex = Regex::Cached(expression);
  // A template without "$" is returned verbatim for each match, skipping both passes.
  const bool has_references = template_text.find('$') != std::string_view::npos;
  return regex->Replace(input, [&](const RegexMatch& match) {
    if (!has_references) return std::string(template_text);
    // The unescape pass runs first so the plain "$" pass cannot consume the "$n" inside
    // "unescape($n)"; group "a%20b" under "unescape($1)" gives "a b".
    const std::string unescaped = ReplaceGroupReferences(
        template_text, "unescape($", ")",
        [&](std::int32_t number) { return UnescapeDataString(match.Group(number)); });
    return ReplaceGroupReferences(
        unescaped, "$", "", [&](std::int32_t number) { return std::string(match.Group(number)); });
  });
}

}  // namespace quenmarta
