#include "domain/required_literal.h"

#include <array>
#include <utility>
#include <vector>

#include "domain/utf8.h"

namespace quenmarta {

namespace {

bool IsAsciiAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An escaped character that stands for itself: printable ASCII punctuation
// (and the space).
bool IsEscapedLiteral(unsigned char c) { return c >= 0x20 && c < 0x7F && !IsAsciiAlphanumeric(c); }

// "\d", "\s", "\w" and their complements.
bool IsSetEscape(char c) {
  return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
}

bool IsQuantifier(char c) { return c == '?' || c == '*' || c == '+' || c == '{'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Printable ASCII that stands for itself outside a class.
constexpr bool IsOrdinary(unsigned char c) {
  return c >= 0x20 && c < 0x7F && c != '\\' && c != '^' && c != '$' && c != '.' && c != '[' &&
         c != ']' && c != '|' && c != '(' && c != ')' && c != '?' && c != '*' && c != '+' &&
         c != '{' && c != '}';
}

constexpr auto kOrdinary = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[static_cast<std::size_t>(c)] = IsOrdinary(static_cast<unsigned char>(c));
  return table;
}();

// How often a quantified item occurs in a match.
enum class Repeat { kOnce, kAtLeastOnce, kMaybeNever };

class Reader {
 public:
  // Buffers kept between calls, so that reading many expressions allocates
  // nothing once they have grown.
  struct Buffers {
    // The characters of the runs found so far, back to back; the run being
    // read is at the end, from run_start on.
    std::string characters;
    // (start, length) in `characters` of each run that every match holds.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
  };

  Reader(std::string_view regex, Buffers& buffers) : regex_(regex), buffers_(buffers) {
    buffers_.characters.clear();
    buffers_.runs.clear();
  }

  bool Read(std::string& literal) {
    if (regex_.size() > RequiredLiteral::kMaxLength) return false;
    if (!Alternatives(0) || at_ != regex_.size()) return false;
    std::pair<std::size_t, std::size_t> longest{0, 0};
    for (const auto& run : buffers_.runs) {
      if (run.second > longest.second) longest = run;
    }
    if (longest.second == 0) return false;
    literal.assign(buffers_.characters, longest.first, longest.second);
    return true;
  }

 private:
  bool AtEnd() const { return at_ >= regex_.size(); }
  char Peek(std::size_t ahead = 0) const {
    return at_ + ahead < regex_.size() ? regex_[at_ + ahead] : '\0';
  }
  bool Has(std::size_t ahead) const { return at_ + ahead < regex_.size(); }

  // Ends the run being read; a run of one character or more is kept.
  void EndRun() {
    const std::size_t start = run_start_;
    const std::size_t end = buffers_.characters.size();
    if (end > start) buffers_.runs.emplace_back(start, end - start);
    run_start_ = end;
  }

  // Reads the quantifier after an item, if any.
  bool ReadQuantifier(Repeat& repeat) {
    repeat = Repeat::kOnce;
    const char q = Peek();
    if (AtEnd() || q == '{') return AtEnd();
    if (q != '?' && q != '*' && q != '+') return true;
    repeat = q == '+' ? Repeat::kAtLeastOnce : Repeat::kMaybeNever;
    ++at_;
    // Lazy or possessive.
    if (!AtEnd() && (Peek() == '?' || Peek() == '+')) ++at_;
    return AtEnd() || !IsQuantifier(Peek());
  }

  // Alternatives up to the ")" that closes the group at `depth`, or to the
  // end at depth 0. Runs found where a "|" makes them optional are dropped.
  bool Alternatives(int depth) {
    if (depth > RequiredLiteral::kMaxDepth) return false;
    const std::size_t first_run = buffers_.runs.size();
    bool alternated = false;
    while (!AtEnd()) {
      const auto c = static_cast<unsigned char>(Peek());
      if (c == ')') {
        if (depth == 0) return false;
        break;
      }
      if (c == '|') {
        EndRun();
        alternated = true;
        ++at_;
        continue;
      }
      if (c == '(') {
        EndRun();
        ++at_;
        if (Peek() == '?') {
          if (Peek(1) != ':') return false;
          at_ += 2;
        } else if (Peek() == '*') {
          return false;
        }
        const std::size_t inner_runs = buffers_.runs.size();
        if (!Alternatives(depth + 1) || Peek() != ')' || AtEnd()) return false;
        ++at_;
        Repeat repeat;
        if (!ReadQuantifier(repeat)) return false;
        if (repeat == Repeat::kMaybeNever) buffers_.runs.resize(inner_runs);
        continue;
      }
      if (c == '[') {
        EndRun();
        ++at_;
        Repeat repeat;
        if (!Class() || !ReadQuantifier(repeat)) return false;
        continue;
      }
      if (c == '.') {
        EndRun();
        ++at_;
        Repeat repeat;
        if (!ReadQuantifier(repeat)) return false;
        continue;
      }
      if (c == '^' || c == '$') {
        EndRun();
        ++at_;
        if (!AtEnd() && IsQuantifier(Peek())) return false;
        continue;
      }
      if (IsQuantifier(static_cast<char>(c)) || c == '}' || c == ']' || c < 0x20 || c == 0x7F) {
        return false;
      }
      // A stretch of ordinary characters: all but the last, which a
      // quantifier may follow, go to the run at once.
      if (kOrdinary[c]) {
        std::size_t end = at_ + 1;
        while (end < regex_.size() && kOrdinary[static_cast<unsigned char>(regex_[end])]) ++end;
        if (end - at_ > 1) {
          buffers_.characters.append(regex_.substr(at_, end - 1 - at_));
          at_ = end - 1;
        }
      }
      // A character that stands for itself, or an escape.
      char escaped = 0;
      std::string_view character;
      if (c == '\\') {
        if (!Has(1)) return false;
        const char e = Peek(1);
        if (IsSetEscape(e)) {
          EndRun();
          at_ += 2;
          Repeat repeat;
          if (!ReadQuantifier(repeat)) return false;
          continue;
        }
        if (e == 'b' || e == 'B') {
          EndRun();
          at_ += 2;
          if (!AtEnd() && IsQuantifier(Peek())) return false;
          continue;
        }
        if (e == 'x') {
          // "\x{h}" or "\x{hh}" below 0x80, as Regex::Escape writes control
          // characters.
          if (Peek(2) != '{' || HexDigit(Peek(3)) < 0) return false;
          int value = HexDigit(Peek(3));
          std::size_t length = 4;
          if (HexDigit(Peek(4)) >= 0) {
            value = value * 16 + HexDigit(Peek(4));
            length = 5;
          }
          if (Peek(length) != '}' || !Has(length) || value >= 0x80) return false;
          escaped = static_cast<char>(value);
          at_ += length + 1;
        } else if (IsEscapedLiteral(static_cast<unsigned char>(e))) {
          escaped = e;
          at_ += 2;
        } else {
          return false;
        }
        character = std::string_view(&escaped, 1);
      } else if (c < 0x80) {
        character = regex_.substr(at_, 1);
        ++at_;
      } else {
        const Utf8Sequence sequence = DecodeUtf8Sequence(regex_.substr(at_));
        if (!sequence.valid) return false;
        character = regex_.substr(at_, sequence.length);
        at_ += sequence.length;
      }
      Repeat repeat;
      if (!ReadQuantifier(repeat)) return false;
      switch (repeat) {
        case Repeat::kOnce:
          if (character.size() == 1) {
            buffers_.characters.push_back(character[0]);
          } else {
            buffers_.characters.append(character);
          }
          break;
        case Repeat::kAtLeastOnce:
          // "ab+c" holds "ab" and "bc".
          buffers_.characters.append(character);
          EndRun();
          buffers_.characters.append(character);
          break;
        case Repeat::kMaybeNever:
          EndRun();
          break;
      }
    }
    EndRun();
    if (alternated) buffers_.runs.resize(first_run);
    return true;
  }

  // One character of a class that stands for itself.
  bool ClassCharacter(char32_t& character) {
    const auto c = static_cast<unsigned char>(Peek());
    if (AtEnd() || c == '[' || c == ']' || c < 0x20 || c == 0x7F) return false;
    if (c == '\\') {
      const auto e = static_cast<unsigned char>(Peek(1));
      if (!Has(1) || !IsEscapedLiteral(e)) return false;
      character = e;
      at_ += 2;
      return true;
    }
    if (c < 0x80) {
      character = c;
      ++at_;
      return true;
    }
    const Utf8Sequence sequence = DecodeUtf8Sequence(regex_.substr(at_));
    if (!sequence.valid) return false;
    character = sequence.code_point;
    at_ += sequence.length;
    return true;
  }

  // A bracket class after its "[": characters, escaped punctuation, ranges
  // in order and "\d"-like sets; nothing POSIX, no "[" inside, not empty.
  bool Class() {
    if (Peek() == '^') ++at_;
    const char first = Peek();
    if (AtEnd() || first == ']' || first == ':' || first == '.' || first == '=') return false;
    enum class Item { kNone, kCharacter, kSet, kRange } previous = Item::kNone;
    char32_t previous_character = 0;
    while (true) {
      if (AtEnd()) return false;
      const char c = Peek();
      if (c == ']') {
        ++at_;
        return true;
      }
      if (c == '-' && previous != Item::kNone && Peek(1) != ']') {
        // No "-" at either end of a range, and no range after a range.
        if (previous != Item::kCharacter || previous_character == '-' || Peek(1) == '-') {
          return false;
        }
        ++at_;
        char32_t last = 0;
        if (!ClassCharacter(last) || last < previous_character) return false;
        previous = Item::kRange;
        continue;
      }
      if (c == '\\' && IsSetEscape(Peek(1))) {
        at_ += 2;
        previous = Item::kSet;
        continue;
      }
      if (!ClassCharacter(previous_character)) return false;
      previous = Item::kCharacter;
    }
  }

  std::string_view regex_;
  Buffers& buffers_;
  std::size_t at_ = 0;
  std::size_t run_start_ = 0;
};

}  // namespace

bool RequiredLiteral::Find(std::string_view regex, std::string& literal) {
  thread_local Reader::Buffers buffers;
  return Reader(regex, buffers).Read(literal);
}

}  // namespace quenmarta
