#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quenmarta {

// Stored by its name (see ToString); the numbers are fixed.
enum class BrowserType {
  Unknown = 0,
  Custom = 1,
  Brave = 2,
  Chrome = 3,
  Chromium = 4,
  DuckDuckGo = 5,
  Firefox = 6,
  FirefoxNightly = 7,
  Edge = 8,
  Opera = 9,
  Safari = 10,
  Vivaldi = 11,
};

inline constexpr std::array kAllBrowserTypes = {
    BrowserType::Unknown, BrowserType::Custom,         BrowserType::Brave,
    BrowserType::Chrome,  BrowserType::Chromium,       BrowserType::DuckDuckGo,
    BrowserType::Firefox, BrowserType::FirefoxNightly, BrowserType::Edge,
    BrowserType::Opera,   BrowserType::Safari,         BrowserType::Vivaldi,
};

// The enumerator name ("FirefoxNightly"); the number in decimal for a value
// outside the enumeration.
std::string ToString(BrowserType type);
// The enumerator of that exact name, nothing for any other text.
std::optional<BrowserType> BrowserTypeFromName(std::string_view name);

class Profile;
using ProfilePtr = std::shared_ptr<Profile>;

// An installed browser or an app the user added. Compared by identity; its id
// is derived from the command on every read.
class Browser {
 public:
  Browser(std::string cosmetic_name, BrowserType type, std::string command)
      : CosmeticName(std::move(cosmetic_name)), Type(type), Command(std::move(command)) {}

  std::string CosmeticName;
  BrowserType Type;
  // How it is started: the application bundle path or a command.
  std::string Command;

  // Hash::ComputeSha1 of Command.
  std::string Id() const;
  std::string GetKey() const { return Id(); }

  // The arguments that select `profile` when the browser starts, each one
  // argument exactly as the browser receives it. None when the profile's
  // name would be passed as an argument of its own and could be taken for
  // an option (see PassesProfileName).
  std::vector<std::string> GetLaunchArguments(const Profile* profile, bool new_window) const;

  // False when this browser takes `profile`'s name as an argument of its
  // own (the Firefox family's "-P" name) and that name begins with "-": the
  // browser would read it as an option, so it starts without the profile.
  bool PassesProfileName(const Profile& profile) const;

  // A new object on every call: the browser of the no-match result.
  static std::shared_ptr<Browser> Unknown();
  // A new object on every call: the starting point of a user-added app.
  static std::shared_ptr<Browser> Custom();

  static const std::set<BrowserType>& ChromiumFamily();
  static const std::set<BrowserType>& FirefoxFamily();
  // Searched (ignoring case) in the paths of installed applications.
  static const std::vector<std::string>& KnownNames();

  static constexpr std::string_view kTypeName = "Quenmarta.Domain.Browser";
};

using BrowserPtr = std::shared_ptr<Browser>;

// A profile inside a browser. Compared by identity.
class Profile {
 public:
  Profile() = default;
  Profile(std::string name, std::string cosmetic_name, std::string browser_id);

  // The browser id, "-" and Name.
  std::string Id;
  // The browser's own name: the folder of a Chromium-family profile, the
  // name entry of a Firefox profile.
  std::string Name;
  std::string CosmeticName;
  std::string BrowserId;
  // The profile the browser opens when it is started without one: the one
  // a link takes when its rule names no profile.
  bool IsDefault = false;

  // Never set and never stored; kept for the JSON shape, which writes null.
  BrowserPtr Browser() const { return nullptr; }
  std::string GetKey() const { return Id; }

  // A new object on every call, with the id "-": the profile of the
  // no-match result.
  static ProfilePtr None();

  static constexpr std::string_view kTypeName = "Quenmarta.Domain.Profile";
};

// Dictionary keys for browsers and profiles: equal when the values are equal
// (ordinal); a missing value equals only another missing value.
struct BrowserId {
  std::optional<std::string> Value;
  bool operator==(const BrowserId&) const = default;
  std::string ToString() const { return Value.value_or(""); }
};

struct ProfileId {
  std::optional<std::string> Value;
  bool operator==(const ProfileId&) const = default;
  std::string ToString() const { return Value.value_or(""); }
};

}  // namespace quenmarta

template <>
struct std::hash<quenmarta::BrowserId> {
  std::size_t operator()(const quenmarta::BrowserId& id) const noexcept {
    return id.Value ? std::hash<std::string>{}(*id.Value) : 0;
  }
};

template <>
struct std::hash<quenmarta::ProfileId> {
  std::size_t operator()(const quenmarta::ProfileId& id) const noexcept {
    return id.Value ? std::hash<std::string>{}(*id.Value) : 0;
  }
};
