#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "application/contracts/roles.h"
#include "domain/browser.h"
#include "infrastructure/system/proc.h"

namespace quenmarta {

// One browser per path whose name maps to a browser type, keyed by id;
// paths that map to no type are left out.
BrowserMap BrowsersFromPaths(const std::vector<std::string>& paths);

// Profiles of the Firefox family, from a profiles.ini: name and cosmetic
// name are both the profile's name; the browser id is left empty; the one
// Firefox opens when started without a profile is the default. No file
// at the path means no profiles; a file that cannot be read or parsed
// throws the reader's error, and one without any section a FormatError.
std::vector<ProfilePtr> FirefoxProfilesFrom(const std::string& profiles_ini);

// A link is one argument and must never read as an option: one that starts
// with "-" gets "https://" in front of it.
std::string SafeUrlArgument(std::string_view url);
// The same, keeping the text it is given when nothing is put in front.
std::string SafeUrlArgument(std::string&& url);

}  // namespace quenmarta
