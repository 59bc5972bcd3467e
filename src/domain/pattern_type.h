#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

// A text that patterns are tested against, with what IsMatch needs to know
// of it worked out once.
struct PatternInput {
  std::string_view text;
  // Valid UTF-8 without line breaks.
  bool plain = false;

  static PatternInput Of(std::string_view text);
};

// How a user's pattern is read. Five kinds exist; a value is compared by its
// display name (ordinal, case-sensitive).
struct PatternType {
  std::string DisplayName;

  static const PatternType StartsWith;
  static const PatternType EndsWith;
  static const PatternType Contains;
  static const PatternType Regex;
  // The default kind of new rules and filters.
  static const PatternType Glob;

  // The five kinds in the order the window offers them.
  static std::vector<PatternType> All();
  // The kind of that display name, ignoring case; Glob when none has it.
  static PatternType FromDisplayName(std::string_view display_name);
  // The kind a regular expression most likely came from.
  static PatternType Infer(std::string_view text);
  // The regular expression that `pattern` of `kind` stands for; the pattern
  // unchanged for a kind that is none of the five.
  static std::string ToRegex(const PatternType& kind, std::string_view pattern);
  // Appends the expression of a Glob pattern to `regex`.
  static void AppendGlobRegex(std::string_view glob, std::string& regex);

  // Whether the expression of `pattern` read as `kind` is found in `input`.
  // Where it gives the same answer as the expression (single-line, valid
  // UTF-8 texts), the three literal kinds are compared as text, and
  // expressions made of literal characters, "." and ".*" (most globs) are
  // walked as wildcards, which spares a process that tests many rules the
  // compiling of each expression. An expression whose every match holds a
  // literal text (see RequiredLiteral) is neither walked nor compiled for an
  // input without that text. Other expressions are compiled for the call
  // and not kept. Throws RegexError where the expression would.
  static bool IsMatch(const PatternType& kind, std::string_view pattern, std::string_view input);
  static bool IsMatch(const PatternType& kind, std::string_view pattern, const PatternInput& input);

  bool operator==(const PatternType&) const = default;
  std::string ToString() const;
};

inline const PatternType PatternType::StartsWith{"Starts With"};
inline const PatternType PatternType::EndsWith{"Ends With"};
inline const PatternType PatternType::Contains{"Contains"};
inline const PatternType PatternType::Regex{"Regex"};
inline const PatternType PatternType::Glob{"Glob"};

}  // namespace quenmarta

template <>
struct std::hash<quenmarta::PatternType> {
  std::size_t operator()(const quenmarta::PatternType& type) const noexcept {
    return std::hash<std::string>{}(type.DisplayName);
  }
};
