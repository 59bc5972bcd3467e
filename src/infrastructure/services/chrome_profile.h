#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/browser.h"

namespace quenmarta {

// Reads the profiles of a Chromium-family browser from its "Local State"
// file. A browser that was never started has no such file and no profiles;
// a file that is there but cannot be used throws, so that the profiles
// stored for the browser are not taken for gone.
class ChromeProfile {
 public:
  // Real "Local State" files stay well under 1 MiB; a larger one than this is
  // not read at all (FileReadError), so a damaged or hostile file costs
  // neither memory nor time.
  static constexpr std::uintmax_t kMaxLocalStateBytes = 16u << 20;

  // The profiles of the "Local State" file inside `data_folder`.
  static std::vector<ProfilePtr> GetProfiles(const std::string& data_folder);
  // Empty when nothing is at `path`, otherwise ParseLocalState(path).
  static std::vector<ProfilePtr> GetProfilesFromFile(const std::string& path);
  // One profile per entry of the profile table, in document order: its name
  // is the entry's key, its cosmetic name the entry's name or, when that is
  // missing or empty, the key; the browser id is left empty. The default
  // profile is the one the browser opens when started without one: the
  // table's last used folder, else "Default"; none when neither is in the
  // table.
  //
  // Throws FileReadError when the file cannot be read (not a regular file,
  // unreadable, over kMaxLocalStateBytes) and JsonError when it holds no
  // profile table: not JSON, null, no profile member, no info_cache, a null
  // entry or a value of the wrong kind.
  static std::vector<ProfilePtr> ParseLocalState(const std::string& path);
};

}  // namespace quenmarta
