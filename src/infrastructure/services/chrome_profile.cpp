#include "infrastructure/services/chrome_profile.h"

#include <filesystem>
#include <optional>

#include "application/effect.h"
#include "infrastructure/ini/text_file.h"
#include "infrastructure/services/chrome_local_state.h"

namespace quenmarta {

std::vector<ProfilePtr> ChromeProfile::GetProfiles(const std::string& data_folder) {
  return GetProfilesFromFile((std::filesystem::path(data_folder) / "Local State").string());
}

std::vector<ProfilePtr> ChromeProfile::GetProfilesFromFile(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
    return {};
  }
  return ParseLocalState(path);
}

std::vector<ProfilePtr> ChromeProfile::ParseLocalState(const std::string& path) {
  return Effect::Try(
      [&path] {
        const std::string text = ReadUtf8File(path, kMaxLocalStateBytes);
        const auto state = ChromeLocalStateJson::ReadOptional<ChromeLocalState>(text);
        std::vector<ProfilePtr> profiles;
        if (!state) return profiles;
        if (!state->Profile) throw JsonError("The document has no profile member");
        if (!state->Profile->InfoCache) throw JsonError("The profile member has no info_cache");
        for (const auto& [key, details] : *state->Profile->InfoCache) {
          if (!details) throw JsonError("The profile '" + key + "' is null");
          const bool named = details->Name && !details->Name->empty();
          profiles.push_back(std::make_shared<Profile>(key, named ? *details->Name : key, ""));
        }
        return profiles;
      },
      std::vector<ProfilePtr>{});
}

}  // namespace quenmarta
