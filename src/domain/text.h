#pragma once

#include <string>
#include <string_view>

namespace quenmarta {

// ASCII letter-case folding; other bytes compare as they are.
char AsciiLower(char c);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool ContainsIgnoreCase(std::string_view text, std::string_view part);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

// The text without leading and trailing white space, Unicode white space
// (no-break and ideographic spaces, line separators, ...) included.
std::string_view TrimWhiteSpace(std::string_view text);

// The shortest text that reads back as the same number, with "." as the
// decimal point in every locale ("0.5", "1", "1E+20" style exponents).
std::string FormatNumber(double value);
std::string FormatNumber(float value);

}  // namespace quenmarta
