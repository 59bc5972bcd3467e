#include "domain/regex.h"

#include <pcre2.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "domain/utf8.h"

namespace quenmarta {

namespace {

std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) {
    return "regular expression error " + std::to_string(code);
  }
  return reinterpret_cast<const char*>(buffer);
}

// Per-thread match context with a JIT stack large enough for long subjects.
pcre2_match_context* ThreadMatchContext() {
  struct Context {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
    Context() { pcre2_jit_stack_assign(context, nullptr, stack); }
    ~Context() {
      pcre2_jit_stack_free(stack);
      pcre2_match_context_free(context);
    }
  };
  thread_local Context context;
  return context.context;
}

struct MatchData {
  explicit MatchData(const pcre2_code* code)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
    if (data == nullptr) throw std::bad_alloc();
  }
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

// Length of the code point that starts at `offset` (1 for a byte that is not
// valid UTF-8).
std::size_t CodePointLength(std::string_view subject, std::size_t offset) {
  const Utf8Sequence sequence = DecodeUtf8Sequence(subject.substr(offset));
  return sequence.valid ? sequence.length : 1;
}

}  // namespace

std::string_view RegexMatch::Group(std::int64_t number) const {
  if (number < 0 || number >= static_cast<std::int64_t>(pairs_)) return {};
  const std::size_t start = offsets_[2 * number];
  const std::size_t end = offsets_[2 * number + 1];
  if (start == PCRE2_UNSET || end < start) return {};
  return subject_.substr(start, end - start);
}

Regex::Regex(std::string_view pattern, unsigned options) : pattern_(pattern), options_(options) {
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options & kIgnoreCase) flags |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), flags,
                        &error, &offset, nullptr);
  if (code_ == nullptr) {
    throw RegexError("Invalid pattern '" + pattern_ + "' at offset " + std::to_string(offset) +
                         ": " + ErrorText(error),
                     error, offset);
  }
  // A pattern the JIT cannot handle still works through the interpreter.
  if (options & kJit) pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() {
  pcre2_code_free(jit_code_);
  pcre2_code_free(code_);
}

const pcre2_code* Regex::JitCode() const {
  if (options_ & kJit) return code_;
  std::call_once(jit_once_, [this] {
    // A copy, because JIT-compiling changes the code that other threads may
    // be matching with. Should the JIT fail, the copy still matches through
    // the interpreter.
    jit_code_ = pcre2_code_copy(code_);
    if (jit_code_ != nullptr) pcre2_jit_compile(jit_code_, PCRE2_JIT_COMPLETE);
  });
  return jit_code_ != nullptr ? jit_code_ : code_;
}

std::shared_ptr<const Regex> Regex::Cached(std::string_view pattern, unsigned options) {
  // Compiling costs a few microseconds, JIT-compiling tens: the JIT only pays
  // for a pattern that is used again and again in a long-lived process.
  constexpr std::size_t kCapacity = 4096;
  constexpr unsigned kUsesBeforeJit = 3;
  struct Entry {
    std::shared_ptr<const Regex> regex;
    unsigned uses = 0;
  };
  static std::mutex mutex;
  static std::unordered_map<std::string, Entry> entries;

  options &= ~kJit;
  std::string key(1, static_cast<char>('0' + options));
  key += pattern;
  bool jit = false;
  {
    std::lock_guard lock(mutex);
    if (auto found = entries.find(key); found != entries.end()) {
      Entry& entry = found->second;
      if (++entry.uses != kUsesBeforeJit) return entry.regex;
      jit = true;
    }
  }
  // Compiled outside the lock; a pattern that fails to compile is not kept.
  auto regex = std::make_shared<const Regex>(pattern, jit ? options | kJit : options);
  std::lock_guard lock(mutex);
  if (entries.size() >= kCapacity && !entries.contains(key)) entries.clear();
  Entry& entry = entries[key];
  entry.regex = regex;
  entry.uses = std::max(entry.uses, 1u);
  return regex;
}

std::string Regex::Escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
        (byte >= 'A' && byte <= 'Z') || byte == '_') {
      escaped.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      escaped += "\\x{";
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0x0f]);
      escaped.push_back('}');
    } else {
      escaped.push_back('\\');
      escaped.push_back(c);
    }
  }
  return escaped;
}

bool Regex::MatchAt(const pcre2_code* code, std::string_view subject, std::size_t offset,
                    std::uint32_t flags, pcre2_match_data* data) const {
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                             offset, flags, data, ThreadMatchContext());
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  throw RegexError("Matching '" + pattern_ + "' failed: " + ErrorText(rc), rc, 0);
}

bool Regex::IsMatch(std::string_view subject) const {
  MatchData match(code_);
  return MatchAt(code_, subject, 0, ModeFlags(subject), match.data);
}

std::uint32_t Regex::ModeFlags(std::string_view subject) {
  // The JIT and the interpreter disagree on some subjects that are not
  // valid UTF-8 (for example whether "$" matches after a stray byte at the
  // end). Such subjects always go to the interpreter, so that a pattern's
  // answer never depends on whether it has been JIT-compiled by then.
  return IsValidUtf8(subject) ? 0 : PCRE2_NO_JIT;
}

std::string Regex::Replace(std::string_view subject, const Evaluator& evaluator) const {
  // The interpreter checks the subject for invalid UTF-8 from the start
  // offset to the end on every call (PCRE2_MATCH_INVALID_UTF ignores
  // PCRE2_NO_UTF_CHECK), so many matches in a long subject would cost
  // quadratic time. Once that checking exceeds a budget, the rest of the
  // walk runs on the JIT-compiled copy, which needs no such pass.
  // Subjects that are not valid UTF-8 start with the interpreter too (see
  // ModeFlags), so that a short walk answers as IsMatch does; which engine
  // serves depends on the subject alone, never on earlier uses.
  constexpr std::size_t kCheckBudget = 256 * 1024;
  const pcre2_code* code = code_;
  std::uint32_t mode = ModeFlags(subject);
  std::size_t checked = 0;
  MatchData match(code_);
  const auto find = [&](std::size_t offset, std::uint32_t flags) {
    if (mode != 0 || (code == code_ && (options_ & kJit) == 0)) {
      checked += subject.size() - offset;
      if (checked > kCheckBudget) {
        code = JitCode();
        mode = 0;
      }
    }
    return MatchAt(code, subject, offset, flags | mode, match.data);
  };
  if (!find(0, 0)) return std::string(subject);

  const std::size_t* offsets = pcre2_get_ovector_pointer(match.data);
  const std::uint32_t pairs = pcre2_get_ovector_count(match.data);
  std::string result;
  result.reserve(subject.size());
  std::size_t copied = 0;  // subject[0, copied) is already in result
  while (true) {
    const RegexMatch found(subject, offsets, pairs);
    // \K in a look-ahead can make a match end before it starts; treat that as
    // an empty match at its start.
    const std::size_t start = std::max(found.Start(), copied);
    const std::size_t end = std::max(found.End(), start);
    result.append(subject.substr(copied, start - copied));
    result += evaluator(found);
    copied = end;

    // After an empty match, first look for a non-empty match at the same
    // place, then move on by one character. The first search is not
    // anchored (the JIT does not take PCRE2_ANCHORED at match time); a match
    // it finds further on is ignored and searched for again from the next
    // character, so that \G keeps its meaning.
    std::size_t next = end;
    if (end == start) {
      if (end >= subject.size()) break;
      if (find(end, PCRE2_NOTEMPTY_ATSTART) && found.Start() == end) continue;
      next = end + CodePointLength(subject, end);
    }
    if (next > subject.size() || !find(next, 0)) break;
  }
  result.append(subject.substr(copied));
  return result;
}

}  // namespace quenmarta
