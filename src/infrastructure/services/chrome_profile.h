#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/browser.h"

namespace quenmarta {

// Reads the profiles of a Chromium-family browser from its "Local State"
// file. Every failure gives the empty list: nothing is thrown or logged.
class ChromeProfile {
 public:
  // Real "Local State" files stay well under 1 MiB; a larger one than this is
  // not read at all (the empty list), so a damaged or hostile file costs
  // neither memory nor time.
  static constexpr std::uintmax_t kMaxLocalStateBytes = 16u << 20;

  // The profiles of the "Local State" file inside `data_folder`.
  static std::vector<ProfilePtr> GetProfiles(const std::string& data_folder);
  // Empty when no file exists at `path`, otherwise ParseLocalState(path).
  static std::vector<ProfilePtr> GetProfilesFromFile(const std::string& path);
  // One profile per entry of the profile table, in document order: its name
  // is the entry's key, its cosmetic name the entry's name or, when that is
  // missing or empty, the key; the browser id is left empty. A missing
  // table, a null entry or any read or format error empties the whole list;
  // a document that is null has no profiles.
  static std::vector<ProfilePtr> ParseLocalState(const std::string& path);
};

}  // namespace quenmarta
