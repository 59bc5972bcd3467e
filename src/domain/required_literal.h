#pragma once

#include <string>
#include <string_view>

namespace quenmarta {

// Reads a regular expression without compiling it and finds a text that
// every match of it contains: the longest run of literal characters that no
// match can leave out. A subject that lacks that text cannot match, so the
// expression need not be compiled for it.
//
// Only a plain subset of the syntax is read: literal characters,
// punctuation escaped with "\", "\x{hh}" below U+0080, ".", "^", "$", "\b",
// "\B", "\d", "\D", "\s", "\S", "\w", "\W", simple bracket classes,
// capturing and "(?:" groups, "|" and the quantifiers "?", "*" and "+" (lazy
// or possessive). Every expression read that way compiles as Regex compiles
// it (UTF mode, case-sensitive). Anything else (options such as "(?i)",
// look-arounds, "\Q", counted repeats, back references, other escapes, an
// expression longer than kMaxLength bytes or nested deeper than kMaxDepth
// groups) and any expression the engine may reject gives false, as does an
// expression with no such text (a "|" at its top level, say): the caller
// then compiles it as before, and errors are reported as before.
class RequiredLiteral {
 public:
  static constexpr std::size_t kMaxLength = 1024;
  static constexpr int kMaxDepth = 32;

  // True with `literal` set (not empty) when `regex` is read and every
  // match contains `literal`; false otherwise (`literal` is then unspecified).
  static bool Find(std::string_view regex, std::string& literal);
};

}  // namespace quenmarta
