#include "infrastructure/services/firefox_profile.h"

#include "domain/record_text.h"
#include "domain/text.h"

namespace quenmarta {

std::string FirefoxProfile::ToString() const {
  return RecordText("FirefoxProfile").Add("Name", Name).Add("Path", Path).Build();
}

const IniConfig& FirefoxProfile::IniSettings() {
  static const IniConfig settings = [] {
    IniConfig config;
    config.NamePattern = R"([a-zA-Z\-_\.0-9]+$)";
    // Firefox's own reader knows neither inline comments nor values that
    // go on over several lines: "#", ";" and a last "\\" belong to the value
    // ("Work #2").
    config.StripInlineComments = false;
    config.ContinuationMarker = std::nullopt;
    return config;
  }();
  return settings;
}

std::vector<FirefoxProfile> FirefoxProfile::Get(const std::string& path) {
  return FromIni(IniFile(path, IniSettings()));
}

std::vector<FirefoxProfile> FirefoxProfile::FromIni(const IniFile& ini) {
  std::vector<FirefoxProfile> profiles;
  for (const auto& [section, keys] : ini.Sections().Items()) {
    if (!StartsWithIgnoreCase(section, "profile")) continue;
    profiles.push_back({ini.GetValue(section, "Name"), ini.GetValue(section, "Path")});
  }
  return profiles;
}

}  // namespace quenmarta
