#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace quenmarta {

// A pattern the engine rejects, or a match the engine could not finish (for
// example one that exceeds the backtracking limit).
class RegexError : public std::runtime_error {
 public:
  RegexError(const std::string& message, int code, std::size_t offset)
      : std::runtime_error(message), code_(code), offset_(offset) {}
  int code() const { return code_; }
  // Where in the pattern compilation failed; 0 for match errors.
  std::size_t offset() const { return offset_; }

 private:
  int code_;
  std::size_t offset_;
};

// One match of a Regex: group 0 is the whole match.
class RegexMatch {
 public:
  RegexMatch(std::string_view subject, const std::size_t* offsets, std::uint32_t pairs)
      : subject_(subject), offsets_(offsets), pairs_(pairs) {}

  // The text of group `number`; empty when the pattern has no such group or
  // the group took no part in the match.
  std::string_view Group(std::int64_t number) const;
  std::size_t Start() const { return offsets_[0]; }
  std::size_t End() const { return offsets_[1]; }

 private:
  std::string_view subject_;
  const std::size_t* offsets_;
  std::uint32_t pairs_;
};

// A compiled PCRE2 pattern in UTF mode that also accepts subjects that are
// not valid UTF-8 (such parts simply never match a character). Case-sensitive,
// no time-out; a runaway backtracking match fails with RegexError instead of
// hanging. Immutable and safe to share between threads.
class Regex {
 public:
  enum Option : unsigned {
    kNone = 0,
    // JIT-compile the pattern: worth it only for patterns matched many times.
    kJit = 1u << 0,
    kIgnoreCase = 1u << 1,
  };
  using Evaluator = std::function<std::string(const RegexMatch&)>;

  explicit Regex(std::string_view pattern, unsigned options = kNone);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The compiled form of `pattern` from a bounded, thread-safe cache. A
  // pattern that is asked for again and again is JIT-compiled on the way.
  static std::shared_ptr<const Regex> Cached(std::string_view pattern, unsigned options = kNone);

  // The pattern text that matches exactly `text`: every character with a
  // meaning in a pattern, and all white space, is escaped.
  static std::string Escape(std::string_view text);

  bool IsMatch(std::string_view subject) const;

  // Every match, left to right and without overlap, replaced by what
  // `evaluator` returns for it; the subject unchanged when nothing matches.
  std::string Replace(std::string_view subject, const Evaluator& evaluator) const;

  const std::string& pattern() const { return pattern_; }
  unsigned options() const { return options_; }

 private:
  // Runs one match of `code` from `offset`; returns false when there is none.
  bool MatchAt(const pcre2_real_code_8* code, std::string_view subject, std::size_t offset,
               std::uint32_t flags, pcre2_real_match_data_8* data) const;
  // PCRE2_NO_JIT for a subject that is not valid UTF-8, else 0.
  static std::uint32_t ModeFlags(std::string_view subject);
  // A JIT-compiled copy of the pattern, made on first use, for long walks
  // over one subject; the pattern itself when it is JIT-compiled already.
  const pcre2_real_code_8* JitCode() const;

  std::string pattern_;
  unsigned options_;
  pcre2_real_code_8* code_ = nullptr;
  mutable std::once_flag jit_once_;
  mutable pcre2_real_code_8* jit_code_ = nullptr;
};

}  // namespace quenmarta
