#include "domain/pattern_type.h"

#include "domain/record_text.h"
#include "domain/regex.h"
#include "domain/text.h"
#include "domain/utf8.h"

namespace quenmarta {

std::vector<PatternType> PatternType::All() {
  return {StartsWith, EndsWith, Contains, Regex, Glob};
}

PatternType PatternType::FromDisplayName(std::string_view display_name) {
  for (const PatternType* kind : {&StartsWith, &EndsWith, &Contains, &Regex, &Glob}) {
    if (EqualsIgnoreCase(kind->DisplayName, display_name)) return *kind;
  }
  return Glob;
}

PatternType PatternType::Infer(std::string_view text) {
  text = TrimWhiteSpace(text);
  if (text.starts_with("^.*") && text.ends_with(".*$")) return Contains;
  if (text.starts_with('^')) return StartsWith;
  if (text.ends_with('$')) return EndsWith;
  if (text.find(".*") != std::string_view::npos) return Regex;
  if (text.find('*') != std::string_view::npos) return Glob;
  return Regex;
}

std::string PatternType::ToRegex(const PatternType& kind, std::string_view pattern) {
  auto wrapped = [&](std::string_view before, std::string_view after) {
    std::string regex(before);
    regex += quenmarta::Regex::Escape(pattern);
    regex += after;
    return regex;
  };
  if (kind == StartsWith) return wrapped("^", "");
  if (kind == EndsWith) return wrapped("", "$");
  if (kind == Contains) return wrapped("^.*", ".*$");
  if (kind == Glob) {
    std::string regex;
    regex.reserve(pattern.size() + 8);
    for (char c : pattern) {
      if (c == '*') {
        regex += ".*";
      } else {
        regex.push_back(c);
      }
    }
    return regex;
  }
  return std::string(pattern);
}

namespace {

// Whether the text holds a character that may end a line for the engine.
bool HoldsLineBreak(std::string_view text) {
  return text.find_first_of("\n\r\v\f") != std::string_view::npos ||
         text.find("\xC2\x85") != std::string_view::npos ||
         text.find("\xE2\x80\xA8") != std::string_view::npos ||
         text.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

bool PatternType::IsMatch(const PatternType& kind, std::string_view pattern,
                          std::string_view input) {
  const bool literal = kind == StartsWith || kind == EndsWith || kind == Contains;
  // A line break (where "$" and "." behave specially) or bytes that are not
  // UTF-8 (which the expression never matches, or rejects in a pattern)
  // leave the answer to the expression.
  if (literal && !HoldsLineBreak(pattern) && !HoldsLineBreak(input) && IsValidUtf8(pattern) &&
      IsValidUtf8(input)) {
    if (kind == StartsWith) return input.starts_with(pattern);
    if (kind == EndsWith) return input.ends_with(pattern);
    return input.find(pattern) != std::string_view::npos;
  }
  return quenmarta::Regex::Cached(ToRegex(kind, pattern))->IsMatch(input);
}

std::string PatternType::ToString() const {
  return RecordText("PatternType").Add("DisplayName", DisplayName).Build();
}

}  // namespace quenmarta
