/*
 * Loads an INI file into a table of global keys and an ordered table of named sections, following
 * the separator, comment characters, name pattern and continuation marker of its IniConfig. The
 * constructor checks that the path exists and is not a folder. It then reads the file as UTF-8,
 * splits it into lines and hands them to Parse. Parse walks the lines once, tracking the section
 * being filled and, across lines, the last key and whether its value continues. GetValue only
 * looks up the filled tables. Trim works on code points, so Unicode white space around names, keys
 * and values is removed, while invalid bytes count as text.
 */
#include "infrastructure/ini/ini_file.h"

#include <filesystem>

#include "domain/errors.h"
#include "domain/regex.h"
#include "domain/utf8.h"
#include "infrastructure/ini/text_file.h"

namespace quenmarta {

namespace {

// Unicode white space (the separators and the control characters TAB to CR,
// NEL), the characters trimmed around names, keys and values.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// UTF-8 byte length of one code point, so that Trim can keep byte offsets: U+00A0 takes 2, U+3000
// takes 3, and an invalid unit is counted as 1.
std::size_t EncodedLength(char32_t code_point, bool valid) {
  if (!valid || code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  if (code_point < 0x10000) return 3;
  return 4;
}

enum class TrimSide { kBoth, kEnd };

// Records the offset of the first code point that is not white space and the end of the last one.
// With kEnd, first starts at 0, so leading space stays. For example, "  a b" followed by U+3000
// gives first 2 and last_end 5, so the result is "a b".
std::string_view Trim(std::string_view text, TrimSide side = TrimSide::kBoth) {
  std::size_t offset = 0;
  std::size_t first = side == TrimSide::kBoth ? std::string_view::npos : 0;
  std::size_t last_end = 0;
  ForEachCodePoint(text, [&](char32_t code_point, bool valid) {
    const std::size_t length = EncodedLength(code_point, valid);
    if (!valid || !IsWhiteSpace(code_point)) {
      if (first == std::string_view::npos) first = offset;
      last_end = offset + length;
    }
    offset += length;
  });
  // Empty or all-white-space text leaves first unset under kBoth; under kEnd, first is 0 and
  // last_end stays 0, so this one test covers both cases.
  if (first == std::string_view::npos || last_end <= first) return {};
  return text.substr(first, last_end - first);
}

std::string LinePrefix(std::size_t number, const std::string& path) {
  return "Invalid line " + std::to_string(number) + " in ini file '" + path + "': ";
}

bool IsSet(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// A failed status counts as not found, and the check runs before reading so that a missing file
// raises FileNotFoundError rather than a FileReadError.
IniFile::IniFile(std::string path, std::optional<IniConfig> settings)
    : path_(std::move(path)), settings_(settings ? std::move(*settings) : IniConfig::Default()) {
  std::error_code error;
  const auto status = std::filesystem::status(path_, error);
  if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
    throw FileNotFoundError("Ini file '" + path_ + "' not found!", path_);
  }
  Parse(SplitLines(ReadUtf8File(path_, kMaxFileBytes)));
}

std::optional<std::string> IniFile::GetValue(
    const std::optional<std::string>& section, const std::string& key,
    const std::optional<std::string>& default_value) const {
  const IniSection* keys = &global_;
  if (section && !section->empty()) {
    keys = sections_.Find(*section);
    if (keys == nullptr) return default_value;
  }
  const std::string* value = keys->Find(key);
  return value ? std::optional<std::string>(*value) : default_value;
}

void IniFile::Parse(const std::vector<std::string>& lines) {
  // An empty NamePattern or ContinuationMarker counts as unset: no names are checked and no value
  // continues.
  const bool check_names = IsSet(settings_.NamePattern);
  const bool multi_line = IsSet(settings_.ContinuationMarker);
  const std::string marker = settings_.ContinuationMarker.value_or("");
  const auto passes = [&](std::string_view name) {
    return !check_names || Regex::Cached(*settings_.NamePattern)->IsMatch(name);
  };

  IniSection* current = &global_;
  std::string last_key;
  bool continuing = false;

  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    const std::size_t number = index + 1;
    std::string_view text = Trim(line);

    // Blank and comment lines are tested before continuation handling, so one that appears inside
    // a continued value fails the whole parse.
    if (text.empty() || settings_.CommentChars.contains(text.front())) {
      if (continuing) {
        throw FormatError(LinePrefix(number, path_) +
                          "Cannot have empty line or comment after multiline value (previous "
                          "line ended with '" +
                          marker + "' which means value should continue to this line).");
      }
      continue;
    }

    // A continuation line is taken whole, with no separator, section or inline-comment handling.
    // With marker "\" and joiner " ", the lines "a = x \" and "y" give a = "x y".
    if (continuing) {
      std::string_view piece = text;
      if (piece.ends_with(marker)) {
        piece.remove_suffix(marker.size());
        piece = Trim(piece, TrimSide::kEnd);
      } else {
        continuing = false;
      }
      // last_key was already set when the value opened, so this finds it rather than adding it.
      std::string& value = current->GetOrAdd(last_key);
      value += settings_.LineJoiner;
      value += piece;
      continue;
    }

    // Each comment character cuts the text at its first occurrence, in the order of CommentChars,
    // including an occurrence inside a value.
    if (settings_.StripInlineComments) {
      for (const char comment : settings_.CommentChars) {
        const std::size_t at = text.find(comment);
        if (at != std::string_view::npos) text = Trim(text.substr(0, at));
      }
    }

    // Without Sections, a line starting with '[' is read as a key line and needs the separator.
    if (settings_.Sections && text.starts_with('[')) {
      if (!text.ends_with(']')) {
        throw FormatError(LinePrefix(number, path_) + "'" + line +
                          "' does not have a closing bracket ] for section.");
      }
      // Every leading '[' and trailing ']' is removed, so "[[a]]" names section "a".
      std::string_view name = text;
      while (name.starts_with('[')) name.remove_prefix(1);
      while (name.ends_with(']')) name.remove_suffix(1);
      const std::string section(Trim(name));
      // A header seen again returns to the same section, which keeps the place of its first
      // header; its keys are then overwritten or added.
      current = &sections_.GetOrAdd(section);
      if (!passes(section)) {
        throw FormatError(LinePrefix(number, path_) + "'" + line + "' is a section ('" + section +
                          "') but section name did not pass the regex validation.");
      }
      continue;
    }

    // Splits at the first separator, so with "=" the line "a=b=c" gives key "a" and value "b=c".
    const std::size_t split = text.find(settings_.Separator);
    if (split == std::string_view::npos) {
      throw FormatError(LinePrefix(number, path_) + "'" + line +
                        "' does not have the sign to split between key and value (" +
                        settings_.Separator + ").");
    }
    const std::string key(Trim(text.substr(0, split)));
    std::string_view value = Trim(text.substr(split + 1));
    if (!passes(key)) {
      throw FormatError(LinePrefix(number, path_) + "'" + line + "' key part '" + key +
                        "' did not pass the regex validation.");
    }
    if (multi_line && value.ends_with(marker)) {
      value.remove_suffix(marker.size());
      value = Trim(value, TrimSide::kEnd);
      continuing = true;
    }
    // A key given twice keeps its first place and takes the later value.
    current->Set(key, std::string(value));
    last_key = key;
  }
}

}  // namespace quenmarta
