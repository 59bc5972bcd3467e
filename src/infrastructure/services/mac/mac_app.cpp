#include "infrastructure/services/mac/mac_app.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "application/string_extensions.h"
#include "domain/text.h"
#include "infrastructure/services/browser_common.h"

namespace quenmarta {

std::optional<std::string> MacApp::GetBundleExecutable(const Browser& browser) {
  if (!browser.Command.ends_with(".app")) return std::nullopt;
  const std::string path = browser.Command + "/Contents/Info.plist";
  if (std::filesystem::file_size(path) > kMaxInfoPlistBytes) {
    throw std::runtime_error("'" + path + "' is too large to be an Info.plist");
  }
  std::ifstream file(path);
  if (!file) throw std::runtime_error("Cannot read '" + path + "'");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!TrimWhiteSpace(line).empty()) lines.push_back(std::move(line));
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("CFBundleExecutable") == std::string::npos) continue;
    if (i + 1 == lines.size()) return std::nullopt;
    const std::string value =
        StringExtensions::RemoveAll(lines[i + 1], {"<string>", "</string>", "\t"});
    return browser.Command + "/Contents/MacOS/" + value;
  }
  return std::nullopt;
}

std::vector<std::string> MacApp::GetOpenArguments(const Browser& browser, std::string_view url,
                                                  const Profile* profile, bool new_instance,
                                                  bool new_window) {
  const std::string scheme_url = EnsureScheme(url);
  if (browser.Type == BrowserType::Safari) {
    std::vector<std::string> arguments;
    if (new_instance) arguments.push_back("-n");
    arguments.insert(arguments.end(), {"-u", scheme_url, "-a", browser.Command});
    return arguments;
  }
  std::vector<std::string> arguments = {"-na", browser.Command, "--args"};
  for (std::string& argument : browser.GetLaunchArguments(profile, new_window)) {
    arguments.push_back(std::move(argument));
  }
  arguments.push_back(scheme_url);
  return arguments;
}

std::vector<std::string> MacApp::GetExecArguments(const Browser& browser, std::string_view url,
                                                  const Profile* profile, bool new_window) {
  std::vector<std::string> arguments = browser.GetLaunchArguments(profile, new_window);
  arguments.push_back(SafeUrlArgument(url));
  return arguments;
}

std::string MacApp::EnsureScheme(std::string_view url) {
  if (url.starts_with("http")) return std::string(url);
  return "https://" + std::string(url);
}

}  // namespace quenmarta
