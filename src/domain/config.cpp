#include "domain/config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "domain/record_text.h"
#include "domain/text.h"

namespace quenmarta {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void ThrowFormat(const Config& config) {
  throw FormatError("Setting '" + config.Id + "' holds '" + config.Value +
                    "', which is not a valid " + config.Type);
}

// Integer: white space around, one leading sign, digits.
template <typename T>
T ParseInteger(const Config& config) {
  std::string_view text = TrimWhiteSpace(config.Value);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) ThrowFormat(config);
  // Accumulate towards the negative side so the smallest value fits.
  T value = 0;
  for (char c : text) {
    const T digit = c - '0';
    if (value < (std::numeric_limits<T>::min() + digit) / 10) {
      throw std::overflow_error("Setting '" + config.Id + "' holds '" + config.Value +
                                "', which is out of range for " + config.Type);
    }
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<T>::min()) {
      throw std::overflow_error("Setting '" + config.Id + "' holds '" + config.Value +
                                "', which is out of range for " + config.Type);
    }
    value = -value;
  }
  return value;
}

// The number part of a decimal or floating-point text with its group
// separators removed: digits, at most one ".", and at least one digit.
// Group separators are allowed only before the decimal point.
bool NormaliseDigits(std::string_view text, std::string& out) {
  bool point = false;
  bool digits = false;
  for (char c : text) {
    if (IsDigit(c)) {
      digits = true;
      out.push_back(c);
    } else if (c == '.' && !point) {
      point = true;
      out.push_back(c);
    } else if (c == ',' && !point && digits) {
      continue;
    } else {
      return false;
    }
  }
  return digits;
}

template <typename T>
T ParseFloating(const Config& config) {
  std::string_view text = TrimWhiteSpace(config.Value);
  std::string normal;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (text.front() == '-') normal.push_back('-');
    text.remove_prefix(1);
  }
  if (text == "Infinity")
    return normal.empty() ? std::numeric_limits<T>::infinity()
                          : -std::numeric_limits<T>::infinity();
  if (text == "NaN" && normal.empty()) return std::numeric_limits<T>::quiet_NaN();
  const std::size_t exponent = text.find_first_of("eE");
  if (!NormaliseDigits(text.substr(0, exponent), normal)) ThrowFormat(config);
  if (exponent != std::string_view::npos) {
    std::string_view power = text.substr(exponent + 1);
    normal.push_back('e');
    if (!power.empty() && (power.front() == '+' || power.front() == '-')) {
      normal.push_back(power.front());
      power.remove_prefix(1);
    }
    if (power.empty() || !std::all_of(power.begin(), power.end(), IsDigit)) ThrowFormat(config);
    normal.append(power);
  }
  T value{};
  const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (error == std::errc::result_out_of_range) {
    throw std::overflow_error("Setting '" + config.Id + "' holds '" + config.Value +
                              "', which is out of range for " + config.Type);
  }
  if (error != std::errc() || end != normal.data() + normal.size()) ThrowFormat(config);
  return value;
}

// Decimal: white space around, a leading or a trailing sign, digits with
// group separators and a decimal point; no exponent.
Decimal ParseDecimal(const Config& config) {
  std::string_view text = TrimWhiteSpace(config.Value);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  } else if (!text.empty() && (text.back() == '+' || text.back() == '-')) {
    negative = text.back() == '-';
    text.remove_suffix(1);
    text = TrimWhiteSpace(text);
  }
  std::string digits;
  if (!NormaliseDigits(text, digits)) ThrowFormat(config);
  if (digits.front() == '.') digits.insert(digits.begin(), '0');
  if (digits.back() == '.') digits.pop_back();
  return Decimal{negative ? "-" + digits : digits};
}

}  // namespace

std::string Config::ToString() const {
  return RecordText("Config").Add("Id", Id).Add("Value", Value).Add("Type", Type).Build();
}

std::string Config::TextOf(float value) { return FormatNumber(value); }
std::string Config::TextOf(double value) { return FormatNumber(value); }

Config::Converted Config::Convert(const Config& config) {
  const std::string& tag = config.Type;
  if (tag == "int") return ParseInteger<std::int32_t>(config);
  if (tag == "long") return ParseInteger<std::int64_t>(config);
  if (tag == "bool") {
    const std::string_view text = TrimWhiteSpace(config.Value);
    if (EqualsIgnoreCase(text, "true")) return true;
    if (EqualsIgnoreCase(text, "false")) return false;
    ThrowFormat(config);
  }
  if (tag == "float") return ParseFloating<float>(config);
  if (tag == "double") return ParseFloating<double>(config);
  if (tag == "decimal") return ParseDecimal(config);
  if (tag == "datetime") {
    if (auto time = ParseDateTime(config.Value)) return *time;
    ThrowFormat(config);
  }
  return config.Value;
}

}  // namespace quenmarta
