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

std::optional<std::string> FirefoxProfile::DefaultName(const IniFile& ini) {
  // Each installation of Firefox has a section "Install" + a hash of its
  // folder naming the path of the profile it opens; the profile marked
  // Default=1 is what installations from before that opened (on Debian the
  // legacy "default", left empty once ESR made "default-esr"). Which hash
  // belongs to which program is not told here: with several installations
  // their choice counts only when they agree.
  std::optional<std::string> install_default;
  bool installs_agree = true;
  for (const auto& [section, keys] : ini.Sections().Items()) {
    if (!StartsWithIgnoreCase(section, "install")) continue;
    const std::optional<std::string> path = ini.GetValue(section, "Default");
    if (!path || path->empty()) continue;
    if (install_default && *install_default != *path) installs_agree = false;
    install_default = path;
  }
  std::optional<std::string> marked;
  for (const auto& [section, keys] : ini.Sections().Items()) {
    if (!StartsWithIgnoreCase(section, "profile")) continue;
    if (install_default && installs_agree && ini.GetValue(section, "Path") == install_default) {
      return ini.GetValue(section, "Name");
    }
    if (!marked && ini.GetValue(section, "Default") == "1") marked = ini.GetValue(section, "Name");
  }
  return marked;
}

}  // namespace quenmarta
