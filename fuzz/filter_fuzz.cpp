// Filter patterns and templates of every pattern kind applied to a URL, and
// the pattern kinds matched on their own. The input is the kind (one byte),
// then the pattern, the template and the URL separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "domain/errors.h"
#include "domain/filter.h"
#include "domain/find_replacer.h"
#include "domain/pattern_type.h"
#include "domain/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenmarta;
  if (size < 1) return 0;
  static const std::vector<PatternType> kinds = PatternType::All();
  const PatternType& kind = kinds[data[0] % kinds.size()];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    const std::size_t end = rest.find('\0');
    parts[i] = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  parts[2] = rest;
  const std::string_view pattern = parts[0], template_text = parts[1], url = parts[2];
  try {
    (void)PatternType::IsMatch(kind, pattern, url);
  } catch (const RegexError&) {
  }
  try {
    (void)FindReplacer::Replace(url, pattern, kind, template_text);
  } catch (const RegexError&) {
  } catch (const std::overflow_error&) {
  }
  const Filter filter(1, 1, true, "fuzz", std::string(pattern), kind, std::string(template_text));
  try {
    (void)filter.TryApply(url);
  } catch (const RegexError&) {
  } catch (const std::overflow_error&) {
  }
  (void)FindReplacer::UnescapeDataString(url);
  (void)PatternType::Infer(pattern);
  return 0;
}
