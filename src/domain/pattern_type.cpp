#include "domain/pattern_type.h"

#include <cstdint>
#include <cstring>

#include "domain/record_text.h"
#include "domain/regex.h"
#include "domain/required_literal.h"
#include "domain/text.h"
#include "domain/utf8.h"

namespace quenmarta {

std::vector<PatternType> PatternType::All() {
  return {StartsWith, EndsWith, Contains, Regex, Glob};
}

PatternType PatternType::FromDisplayName(std::string_view display_name) {
  // The five names differ in length, and stored names are written exactly:
  // the name of that length is compared as it is, then ignoring case.
  for (const PatternType* kind : {&StartsWith, &EndsWith, &Contains, &Regex, &Glob}) {
    if (kind->DisplayName.size() != display_name.size()) continue;
    if (kind->DisplayName == display_name || EqualsIgnoreCase(kind->DisplayName, display_name)) {
      return *kind;
    }
    break;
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
    AppendGlobRegex(pattern, regex);
    return regex;
  }
  return std::string(pattern);
}

void PatternType::AppendGlobRegex(std::string_view glob, std::string& regex) {
  regex.reserve(regex.size() + glob.size() + 8);
  std::size_t star = glob.find('*');
  while (star != std::string_view::npos) {
    regex.append(glob.substr(0, star));
    regex += ".*";
    glob.remove_prefix(star + 1);
    star = glob.find('*');
  }
  regex.append(glob);
}

namespace {

// Whether the text is valid UTF-8 without a character that may end a line
// for the engine ("\n", "\v", "\f", "\r", U+0085, U+2028, U+2029): one pass.
bool IsSingleLineUtf8(std::string_view text) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  // Eight bytes at a time while they are ASCII outside 0x08..0x0F (which
  // holds the four line breaks); the rest byte by byte.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    const std::uint64_t near_breaks = (word & (0xF8 * kOnes)) ^ (0x08 * kOnes);
    if ((word & kHigh) != 0 || ((near_breaks - kOnes) & ~near_breaks & kHigh) != 0) break;
  }
  while (i < size) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c >= '\n' && c <= '\r') return false;
      ++i;
      continue;
    }
    const Utf8Sequence sequence = DecodeUtf8Sequence(text.substr(i));
    if (!sequence.valid || sequence.code_point == 0x85 || sequence.code_point == 0x2028 ||
        sequence.code_point == 0x2029) {
      return false;
    }
    i += sequence.length;
  }
  return true;
}

// Expressions made only of literal characters, "." and ".*" (with "^" at
// the start, "$" at the end and "\\" before punctuation) are what globs and
// many rules are. On a subject without line breaks their answer is that of
// a wildcard walk: "." is one character, ".*" any run of characters.
namespace plain {

struct Token {
  enum Kind : std::uint8_t { kLiteral, kAny, kAnyRun } kind;
  std::uint8_t length;   // bytes of a literal
  std::uint32_t offset;  // where a literal's bytes are in the expression
};

bool IsAsciiAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits `regex` into tokens, with a run at either end that is not
// anchored; false when the expression uses anything else (it is then left
// to the engine, which also reports what is wrong with it).
bool Parse(std::string_view regex, std::vector<Token>& tokens) {
  tokens.clear();
  if (regex.size() > 0xFFFF'FFFFu || !IsSingleLineUtf8(regex)) return false;
  std::size_t i = 0;
  std::size_t end = regex.size();
  if (end > 0 && regex[0] == '^') {
    i = 1;
  } else {
    tokens.push_back({Token::kAnyRun, 0, 0});
  }
  bool anchored_end = false;
  if (end > i && regex[end - 1] == '$') {
    std::size_t backslashes = 0;
    while (end - 1 - backslashes > i && regex[end - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 != 0) return false;
    anchored_end = true;
    --end;
  }
  while (i < end) {
    const auto c = static_cast<unsigned char>(regex[i]);
    if (c == '\\') {
      if (i + 1 >= end) return false;
      const auto escaped = static_cast<unsigned char>(regex[i + 1]);
      if (escaped >= 0x80 || IsAsciiAlphanumeric(escaped) || escaped < 0x20) return false;
      tokens.push_back({Token::kLiteral, 1, static_cast<std::uint32_t>(i + 1)});
      i += 2;
    } else if (c == '.') {
      if (i + 1 < end && regex[i + 1] == '*') {
        tokens.push_back({Token::kAnyRun, 0, 0});
        i += 2;
      } else {
        tokens.push_back({Token::kAny, 0, 0});
        i += 1;
      }
    } else if (c < 0x80) {
      if (std::string_view("*+?{}()[]|^$").find(static_cast<char>(c)) != std::string_view::npos) {
        return false;
      }
      tokens.push_back({Token::kLiteral, 1, static_cast<std::uint32_t>(i)});
      i += 1;
    } else {
      const std::uint8_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      tokens.push_back({Token::kLiteral, length, static_cast<std::uint32_t>(i)});
      i += length;
    }
    // A quantifier after a token (other than the "*" of ".*") is the
    // engine's business.
    if (i < end && std::string_view("*+?{").find(regex[i]) != std::string_view::npos) return false;
  }
  if (!anchored_end) tokens.push_back({Token::kAnyRun, 0, 0});
  return true;
}

std::size_t CharacterLength(unsigned char lead) {
  return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// Whether the tokens match the whole of `subject` (valid UTF-8): the usual
// wildcard walk that returns to the last run on a mismatch.
bool MatchesWhole(const std::vector<Token>& tokens, std::string_view regex,
                  std::string_view subject) {
  std::size_t t = 0;
  std::size_t s = 0;
  std::size_t run_token = SIZE_MAX;
  std::size_t run_subject = 0;
  while (s < subject.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::kAnyRun) {
      run_token = ++t;
      run_subject = s;
      continue;
    }
    if (t < tokens.size()) {
      const Token& token = tokens[t];
      if (token.kind == Token::kAny) {
        s += CharacterLength(static_cast<unsigned char>(subject[s]));
        ++t;
        continue;
      }
      if (subject.substr(s, token.length) == regex.substr(token.offset, token.length)) {
        s += token.length;
        ++t;
        continue;
      }
    }
    if (run_token == SIZE_MAX) return false;
    run_subject += CharacterLength(static_cast<unsigned char>(subject[run_subject]));
    s = run_subject;
    t = run_token;
  }
  while (t < tokens.size() && tokens[t].kind == Token::kAnyRun) ++t;
  return t == tokens.size();
}

}  // namespace plain

}  // namespace

PatternInput PatternInput::Of(std::string_view text) { return {text, IsSingleLineUtf8(text)}; }

bool PatternType::IsMatch(const PatternType& kind, std::string_view pattern,
                          std::string_view input) {
  return IsMatch(kind, pattern, PatternInput::Of(input));
}

bool PatternType::IsMatch(const PatternType& kind, std::string_view pattern,
                          const PatternInput& subject) {
  const bool literal = kind == StartsWith || kind == EndsWith || kind == Contains;
  // A line break (where "$" and "." behave specially) or bytes that are not
  // UTF-8 (which the expression never matches, or rejects in a pattern)
  // leave the answer to the expression.
  const bool plain_input = subject.plain;
  const std::string_view input = subject.text;
  if (literal && plain_input && IsSingleLineUtf8(pattern)) {
    if (kind == StartsWith) return input.starts_with(pattern);
    if (kind == EndsWith) return input.ends_with(pattern);
    return input.find(pattern) != std::string_view::npos;
  }
  // The expression: a Regex pattern (or one of a kind that is none of the
  // five) as it is, others built in a buffer kept for the next rule.
  thread_local std::string built;
  std::string_view regex = pattern;
  if (kind == Glob) {
    built.clear();
    AppendGlobRegex(pattern, built);
    regex = built;
  } else if (literal) {
    built = ToRegex(kind, pattern);
    regex = built;
  }
  // A text that lacks what every match holds cannot match: neither walked
  // nor compiled (an expression read that far is known to compile).
  thread_local std::string required;
  if (RequiredLiteral::Find(regex, required) && input.find(required) == std::string_view::npos) {
    return false;
  }
  if (plain_input) {
    thread_local std::vector<plain::Token> tokens;
    if (plain::Parse(regex, tokens)) return plain::MatchesWhole(tokens, regex, input);
  }
  // Each pattern is compiled where it is needed and not kept: a process
  // that routes one link tests each rule once.
  return quenmarta::Regex(regex).IsMatch(input);
}

std::string PatternType::ToString() const {
  return RecordText("PatternType").Add("DisplayName", DisplayName).Build();
}

}  // namespace quenmarta
