#include "domain/browser.h"

#include "domain/hash.h"

namespace quenmarta {

namespace {

constexpr std::array<std::string_view, 12> kBrowserTypeNames = {
    "Unknown", "Custom",         "Brave", "Chrome", "Chromium", "DuckDuckGo",
    "Firefox", "FirefoxNightly", "Edge",  "Opera",  "Safari",   "Vivaldi",
};

}  // namespace

std::string ToString(BrowserType type) {
  const auto index = static_cast<std::size_t>(type);
  if (index < kBrowserTypeNames.size()) return std::string(kBrowserTypeNames[index]);
  return std::to_string(static_cast<int>(type));
}

std::optional<BrowserType> BrowserTypeFromName(std::string_view name) {
  for (std::size_t i = 0; i < kBrowserTypeNames.size(); ++i) {
    if (kBrowserTypeNames[i] == name) return static_cast<BrowserType>(i);
  }
  return std::nullopt;
}

std::string Browser::Id() const { return Hash::ComputeSha1(Command); }

std::vector<std::string> Browser::GetLaunchArguments(const Profile* profile,
                                                     bool new_window) const {
  if (Type == BrowserType::Safari || profile == nullptr || profile->Name.empty()) return {};
  std::vector<std::string> arguments;
  if (ChromiumFamily().contains(Type)) {
    arguments.push_back("--profile-directory=" + profile->Name);
  } else if (FirefoxFamily().contains(Type)) {
    if (!PassesProfileName(*profile)) return {};
    arguments.push_back("-P");
    arguments.push_back(profile->CosmeticName);
  } else {
    return {};
  }
  if (new_window) arguments.push_back("--new-window");
  return arguments;
}

bool Browser::PassesProfileName(const Profile& profile) const {
  return !(FirefoxFamily().contains(Type) && profile.CosmeticName.starts_with('-'));
}

std::shared_ptr<Browser> Browser::Unknown() {
  return std::make_shared<Browser>("", BrowserType::Unknown, "");
}

std::shared_ptr<Browser> Browser::Custom() {
  return std::make_shared<Browser>("", BrowserType::Custom, "");
}

const std::set<BrowserType>& Browser::ChromiumFamily() {
  static const std::set<BrowserType> family = {BrowserType::Brave, BrowserType::Chrome,
                                               BrowserType::Chromium, BrowserType::Edge,
                                               BrowserType::Vivaldi};
  return family;
}

const std::set<BrowserType>& Browser::FirefoxFamily() {
  static const std::set<BrowserType> family = {BrowserType::Firefox, BrowserType::FirefoxNightly};
  return family;
}

const std::vector<std::string>& Browser::KnownNames() {
  static const std::vector<std::string> names = {
      "brave", "brave-browser",  "chrome",  "google-chrome", "chromium", "DuckDuckGo",
      "edge",  "microsoft-edge", "firefox", "opera",         "safari",   "vivaldi",
  };
  return names;
}

Profile::Profile(std::string name, std::string cosmetic_name, std::string browser_id)
    : Id(browser_id + "-" + name),
      Name(std::move(name)),
      CosmeticName(std::move(cosmetic_name)),
      BrowserId(std::move(browser_id)) {}

ProfilePtr Profile::None() { return std::make_shared<Profile>("", "", ""); }

}  // namespace quenmarta
