#include "infrastructure/services/chrome_profile.h"

#include <filesystem>
#include <optional>

#include "infrastructure/ini/text_file.h"
#include "infrastructure/services/chrome_local_state.h"

namespace quenmarta {

std::vector<ProfilePtr> ChromeProfile::GetProfiles(const std::string& data_folder) {
  return GetProfilesFromFile((std::filesystem::path(data_folder) / "Local State").string());
}

std::vector<ProfilePtr> ChromeProfile::GetProfilesFromFile(const std::string& path) {
  // A browser that was never started has not written its file yet. Anything
  // else there (a folder, a pipe, a file that cannot be read) is left to the
  // reader, which fails.
  std::error_code error;
  if (std::filesystem::symlink_status(path, error).type() ==
      std::filesystem::file_type::not_found) {
    return {};
  }
  return ParseLocalState(path);
}

std::vector<ProfilePtr> ChromeProfile::ParseLocalState(const std::string& path) {
  const std::string text = ReadUtf8File(path, kMaxLocalStateBytes);
  const auto state = ChromeLocalStateJson::ReadOptional<ChromeLocalState>(text);
  if (!state) throw JsonError("The document is null");
  if (!state->Profile) throw JsonError("The document has no profile member");
  if (!state->Profile->InfoCache) throw JsonError("The profile member has no info_cache");
  std::vector<ProfilePtr> profiles;
  for (const auto& [key, details] : *state->Profile->InfoCache) {
    if (!details) throw JsonError("The profile '" + key + "' is null");
    const bool named = details->Name && !details->Name->empty();
    profiles.push_back(std::make_shared<Profile>(key, named ? *details->Name : key, ""));
  }
  // The browser opens the profile it used last, else its first one, which
  // is always named "Default".
  const auto named = [&](const std::string& name) -> ProfilePtr {
    for (const ProfilePtr& profile : profiles) {
      if (profile->Name == name) return profile;
    }
    return nullptr;
  };
  ProfilePtr opened = state->Profile->LastUsed ? named(*state->Profile->LastUsed) : nullptr;
  if (!opened) opened = named("Default");
  if (opened) opened->IsDefault = true;
  return profiles;
}

}  // namespace quenmarta
