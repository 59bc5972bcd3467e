#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/browser.h"

namespace quenmarta {

// What macOS needs to know about application bundles: where a bundle's
// executable lies and which arguments the "open" tool takes.
struct MacApp {
  // Command + "/Contents/MacOS/" + the bundle's CFBundleExecutable, read
  // from the line after the key in Info.plist; none when the command is not
  // a bundle or the key has no value line. Throws when Info.plist cannot be
  // read.
  static std::optional<std::string> GetBundleExecutable(const Browser& browser);

  // Safari: ["-n",] "-u", url, "-a", command. Others: "-na", command,
  // "--args", the profile arguments, url. The URL gets a scheme when it has
  // none.
  static std::vector<std::string> GetOpenArguments(const Browser& browser, std::string_view url,
                                                   const Profile* profile, bool new_instance,
                                                   bool new_window);

  // The profile arguments, then the URL as it is (unless it would read as
  // an option).
  static std::vector<std::string> GetExecArguments(const Browser& browser, std::string_view url,
                                                   const Profile* profile, bool new_window);

  // The URL when it begins with "http", otherwise "https://" + the URL.
  static std::string EnsureScheme(std::string_view url);

  // Info.plist files are small; a larger one is refused rather than read.
  static constexpr std::uintmax_t kMaxInfoPlistBytes = 4u << 20;
};

}  // namespace quenmarta
