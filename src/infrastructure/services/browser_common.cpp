#include "infrastructure/services/browser_common.h"

#include <filesystem>

#include "domain/browser_name_mapper.h"
#include "domain/errors.h"
#include "infrastructure/services/firefox_profile.h"

namespace quenmarta {

BrowserMap BrowsersFromPaths(const std::vector<std::string>& paths) {
  BrowserMap browsers;
  for (const std::string& path : paths) {
    const BrowserType type = BrowserNameMapper::Map(path);
    if (type == BrowserType::Unknown) continue;
    auto browser = std::make_shared<Browser>(BrowserNameMapper::GetDisplayName(type), type, path);
    browsers.emplace(browser->Id(), std::move(browser));
  }
  return browsers;
}

std::vector<ProfilePtr> FirefoxProfilesFrom(const std::string& profiles_ini) {
  std::vector<ProfilePtr> profiles;
  // A Firefox that was never started has not written its profile list yet:
  // it has no profiles. Anything else there (a folder, a file that cannot be
  // read or parsed) is left to the reader, which fails.
  std::error_code error;
  if (std::filesystem::symlink_status(profiles_ini, error).type() ==
      std::filesystem::file_type::not_found) {
    return profiles;
  }
  const IniFile ini(profiles_ini, FirefoxProfile::IniSettings());
  // Firefox always writes at least its [General] section: a list without
  // any section (an empty file, one cut short) says nothing of the profiles.
  if (ini.Sections().Items().empty()) {
    throw FormatError("The profile list '" + profiles_ini + "' holds no section");
  }
  const std::optional<std::string> default_name = FirefoxProfile::DefaultName(ini);
  for (const FirefoxProfile& found : FirefoxProfile::FromIni(ini)) {
    const std::string name = found.Name.value_or("");
    profiles.push_back(std::make_shared<Profile>(name, name, ""));
    profiles.back()->IsDefault = found.Name && found.Name == default_name;
  }
  return profiles;
}

std::string SafeUrlArgument(std::string_view url) {
  if (url.starts_with('-')) return "https://" + std::string(url);
  return std::string(url);
}

std::string SafeUrlArgument(std::string&& url) {
  if (url.starts_with('-')) url.insert(0, "https://");
  return std::move(url);
}

}  // namespace quenmarta
