#pragma once

#include <optional>
#include <string>
#include <vector>

#include "infrastructure/ini/ini_config.h"
#include "infrastructure/ini/ini_file.h"

namespace quenmarta {

// One profile section of Firefox's profiles.ini.
struct FirefoxProfile {
  std::optional<std::string> Name;
  // Read, but not used further.
  std::optional<std::string> Path;

  bool operator==(const FirefoxProfile&) const = default;
  std::string ToString() const;

  // The reader's defaults, except that names may also hold "-" and need
  // only end in a letter, digit, "-", "_" or ".", and that values are taken
  // whole: no inline comments, no continuation lines.
  static const IniConfig& IniSettings();

  // The profiles of the profiles.ini at `path`. Throws FileNotFoundError
  // when there is no such file and FormatError for a malformed line.
  static std::vector<FirefoxProfile> Get(const std::string& path);

  // One profile per section whose name begins with "profile" in any letter
  // case, in the order of the sections' first headers.
  static std::vector<FirefoxProfile> FromIni(const IniFile& ini);

  // The name of the profile Firefox opens when it is started without one:
  // the profile whose Path its installation's section ("Install…") names
  // as Default; else, or when several installations name different
  // profiles, the profile section marked Default=1; none when neither
  // leads to a profile section.
  static std::optional<std::string> DefaultName(const IniFile& ini);
};

}  // namespace quenmarta
