#include "infrastructure/data/json_context.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include "domain/record_text.h"
#include "domain/text.h"

namespace quenmarta {

namespace {

using Json = nlohmann::ordered_json;

template <typename T>
struct Tag {};

[[noreturn]] void Fail(const std::string& where, const std::string& problem) {
  throw JsonError("The JSON value at " + where + " " + problem);
}

bool Is(std::string_view member, std::string_view name) { return EqualsIgnoreCase(member, name); }

// ---------------------------------------------------------------------------
// Writing.

Json ToJson(bool value) { return value; }
Json ToJson(std::int32_t value) { return value; }
Json ToJson(std::int64_t value) { return value; }
Json ToJson(const std::string& value) { return value; }
Json ToJson(BrowserType type) { return static_cast<std::int32_t>(type); }
Json ToJson(RuleType type) { return static_cast<std::int32_t>(type); }
Json ToJson(const PatternType& type);
Json ToJson(const Config& config);
Json ToJson(const Browser& browser);
Json ToJson(const Profile& profile);
Json ToJson(const Rule& rule);
Json ToJson(const Filter& filter);
Json ToJson(const RepoData& data);
Json ToJson(const ChromeProfileDetails& details);
Json ToJson(const ChromeInfoCache& cache);
Json ToJson(const ChromeProfileData& data);
Json ToJson(const ChromeLocalState& state);
Json ToJson(const DesktopWindow& window);

template <typename T>
Json ToJson(const std::shared_ptr<T>& entity) {
  return entity ? ToJson(*entity) : Json(nullptr);
}

template <typename T>
Json ToJson(const std::optional<T>& value) {
  return value ? ToJson(*value) : Json(nullptr);
}

template <typename T>
Json ToJson(const std::vector<T>& items) {
  Json array = Json::array();
  for (const T& item : items) array.push_back(ToJson(item));
  return array;
}

Json ToJson(const PatternType& type) { return Json{{"DisplayName", type.DisplayName}}; }

Json ToJson(const Config& config) {
  return Json{{"Id", config.Id}, {"Value", config.Value}, {"Type", config.Type}};
}

Json ToJson(const Browser& browser) {
  Json json = Json::object();
  json["Id"] = browser.Id();
  json["CosmeticName"] = browser.CosmeticName;
  json["Type"] = ToJson(browser.Type);
  json["Command"] = browser.Command;
  return json;
}

Json ToJson(const Profile& profile) {
  Json json = Json::object();
  json["Id"] = profile.Id;
  json["Name"] = profile.Name;
  json["CosmeticName"] = profile.CosmeticName;
  json["Browser"] = ToJson(profile.Browser());
  json["BrowserId"] = profile.BrowserId;
  return json;
}

Json ToJson(const Rule& rule) {
  Json json = Json::object();
  json["Id"] = rule.Id;
  json["Priority"] = rule.Priority;
  json["Pattern"] = rule.Pattern;
  json["PatternType"] = ToJson(rule.PatternType);
  json["Type"] = ToJson(rule.Type);
  json["BrowserId"] = ToJson(rule.BrowserId);
  json["ProfileId"] = ToJson(rule.ProfileId);
  return json;
}

Json ToJson(const Filter& filter) {
  Json json = Json::object();
  json["Id"] = filter.Id;
  json["Priority"] = filter.Priority;
  json["IsEnabled"] = filter.IsEnabled;
  json["Name"] = filter.Name;
  json["Pattern"] = filter.Pattern;
  json["PatternType"] = ToJson(filter.PatternType);
  json["Template"] = filter.Template;
  return json;
}

Json ToJson(const RepoData& data) {
  Json json = Json::object();
  json["Browsers"] = ToJson(data.Browsers);
  json["Profiles"] = ToJson(data.Profiles);
  json["Rules"] = ToJson(data.Rules);
  json["Filters"] = ToJson(data.Filters);
  json["Configs"] = ToJson(data.Configs);
  return json;
}

Json ToJson(const ChromeProfileDetails& details) { return Json{{"Name", ToJson(details.Name)}}; }

Json ToJson(const ChromeInfoCache& cache) {
  Json json = Json::object();
  for (const auto& [key, details] : cache) json[key] = ToJson(details);
  return json;
}

Json ToJson(const ChromeProfileData& data) { return Json{{"info_cache", ToJson(data.InfoCache)}}; }

Json ToJson(const ChromeLocalState& state) { return Json{{"Profile", ToJson(state.Profile)}}; }

Json ToJson(const DesktopWindow& window) {
  Json json = Json::object();
  json["in_current_workspace"] = window.InCurrentWorkspace;
  json["wm_class"] = window.WmClass;
  json["wm_class_instance"] = window.WmClassInstance;
  json["title"] = window.Title;
  json["pid"] = window.Pid;
  json["id"] = window.Id;
  json["frame_type"] = window.FrameType;
  json["window_type"] = window.WindowType;
  json["focus"] = window.HasFocus;
  return json;
}

std::string Dump(const Json& json) {
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---------------------------------------------------------------------------
// Reading into a document tree.

// Builds the document tree like the library's own builder, except that a
// member given twice stays twice, in document order (so that the last of
// "type" and "Type" counts), and that nesting is bounded.
class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return Put(nullptr); }
  bool boolean(bool value) override { return Put(value); }
  bool number_integer(number_integer_t value) override { return Put(value); }
  bool number_unsigned(number_unsigned_t value) override { return Put(value); }
  bool number_float(number_float_t value, const string_t&) override { return Put(value); }
  bool string(string_t& value) override { return Put(std::move(value)); }
  bool binary(binary_t&) override { return Stop("binary values are not JSON"); }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    return Stop(error.what());
  }

  Json& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  Json* Place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    auto& members = parent.get_ref<Json::object_t&>();
    members.push_back({std::move(key_), std::move(value)});
    return &members.back().second;
  }
  bool Put(Json value) {
    Place(std::move(value));
    return true;
  }
  bool Open(Json container) {
    if (open_.size() >= InfrastructureJsonContext::kMaxDepth) {
      return Stop("nests deeper than " + std::to_string(InfrastructureJsonContext::kMaxDepth));
    }
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }
  bool Stop(std::string error) {
    error_ = std::move(error);
    return false;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  std::string error_;
};

Json ParseTree(std::string_view text) {
  TreeBuilder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    throw JsonError("Invalid JSON: " + builder.error());
  }
  return std::move(builder.root());
}

// ---------------------------------------------------------------------------
// Reading records from the tree.

bool FromJson(const Json& json, Tag<bool>, const std::string& where) {
  if (!json.is_boolean()) Fail(where, "is not true or false");
  return json.get<bool>();
}

std::int64_t ReadInteger(const Json& json, const std::string& where, std::int64_t min,
                         std::int64_t max, const std::string& type) {
  if (json.is_number_unsigned()) {
    const auto value = json.get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(max)) Fail(where, "is out of range for " + type);
    return static_cast<std::int64_t>(value);
  }
  if (json.is_number_integer()) {
    const auto value = json.get<std::int64_t>();
    if (value < min || value > max) Fail(where, "is out of range for " + type);
    return value;
  }
  Fail(where, "is not a " + type + " number");
}

template <typename T>
T ReadInteger(const Json& json, const std::string& where, const std::string& type) {
  return static_cast<T>(
      ReadInteger(json, where, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), type));
}

std::int32_t FromJson(const Json& json, Tag<std::int32_t>, const std::string& where) {
  return ReadInteger<std::int32_t>(json, where, "32-bit integer");
}

std::int64_t FromJson(const Json& json, Tag<std::int64_t>, const std::string& where) {
  return ReadInteger<std::int64_t>(json, where, "64-bit integer");
}

BrowserType FromJson(const Json& json, Tag<BrowserType>, const std::string& where) {
  return static_cast<BrowserType>(ReadInteger<std::int32_t>(json, where, "BrowserType"));
}

RuleType FromJson(const Json& json, Tag<RuleType>, const std::string& where) {
  return static_cast<RuleType>(ReadInteger<std::int32_t>(json, where, "RuleType"));
}

std::string FromJson(const Json& json, Tag<std::string>, const std::string& where) {
  if (json.is_null()) return {};
  if (!json.is_string()) Fail(where, "is not a text");
  return json.get<std::string>();
}

template <typename T>
std::optional<T> FromJson(const Json& json, Tag<std::optional<T>>, const std::string& where) {
  if (json.is_null()) return std::nullopt;
  return FromJson(json, Tag<T>{}, where);
}

template <typename T>
std::vector<T> FromJson(const Json& json, Tag<std::vector<T>>, const std::string& where) {
  std::vector<T> items;
  if (json.is_null()) return items;
  if (!json.is_array()) Fail(where, "is not an array");
  items.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    items.push_back(FromJson(json[i], Tag<T>{}, where + "[" + std::to_string(i) + "]"));
  }
  return items;
}

template <typename T>
T Get(const Json& json, const std::string& where) {
  return FromJson(json, Tag<T>{}, where);
}

// Calls read(name, value, where) for every member of the object `json`.
template <typename Read>
void ForEachMember(const Json& json, const std::string& where, const std::string& record,
                   Read&& read) {
  if (!json.is_object()) Fail(where, "is not a " + record + " object");
  for (auto member = json.cbegin(); member != json.cend(); ++member) {
    read(std::string_view(member.key()), member.value(), where + "." + member.key());
  }
}

PatternType FromJson(const Json& json, Tag<PatternType>, const std::string& where) {
  PatternType type;
  if (json.is_null()) return type;
  ForEachMember(json, where, "PatternType",
                [&](std::string_view name, const Json& value, const std::string& at) {
                  if (Is(name, "DisplayName")) type.DisplayName = Get<std::string>(value, at);
                });
  return type;
}

Config FromJson(const Json& json, Tag<Config>, const std::string& where) {
  Config config;
  if (json.is_null()) return config;
  ForEachMember(json, where, "Config",
                [&](std::string_view name, const Json& value, const std::string& at) {
                  if (Is(name, "Id")) {
                    config.Id = Get<std::string>(value, at);
                  } else if (Is(name, "Value")) {
                    config.Value = Get<std::string>(value, at);
                  } else if (Is(name, "Type")) {
                    config.Type = Get<std::string>(value, at);
                  }
                });
  return config;
}

BrowserPtr FromJson(const Json& json, Tag<BrowserPtr>, const std::string& where) {
  if (json.is_null()) return nullptr;
  std::string cosmetic_name;
  BrowserType type{};
  std::string command;
  // "Id" is derived from the command and not read.
  ForEachMember(json, where, "Browser",
                [&](std::string_view name, const Json& value, const std::string& at) {
                  if (Is(name, "CosmeticName")) {
                    cosmetic_name = Get<std::string>(value, at);
                  } else if (Is(name, "Type")) {
                    type = Get<BrowserType>(value, at);
                  } else if (Is(name, "Command")) {
                    command = Get<std::string>(value, at);
                  }
                });
  return std::make_shared<Browser>(std::move(cosmetic_name), type, std::move(command));
}

ProfilePtr FromJson(const Json& json, Tag<ProfilePtr>, const std::string& where) {
  if (json.is_null()) return nullptr;
  auto profile = std::make_shared<Profile>();
  // "Browser" is written only.
  ForEachMember(json, where, "Profile",
                [&](std::string_view name, const Json& value, const std::string& at) {
                  if (Is(name, "Id")) {
                    profile->Id = Get<std::string>(value, at);
                  } else if (Is(name, "Name")) {
                    profile->Name = Get<std::string>(value, at);
                  } else if (Is(name, "CosmeticName")) {
                    profile->CosmeticName = Get<std::string>(value, at);
                  } else if (Is(name, "BrowserId")) {
                    profile->BrowserId = Get<std::string>(value, at);
                  }
                });
  return profile;
}

RulePtr FromJson(const Json& json, Tag<RulePtr>, const std::string& where) {
  if (json.is_null()) return nullptr;
  auto rule = std::make_shared<Rule>();
  ForEachMember(json, where, "Rule",
                [&](std::string_view name, const Json& value, const std::string& at) {
                  if (Is(name, "Id")) {
                    rule->Id = Get<std::int32_t>(value, at);
                  } else if (Is(name, "Priority")) {
                    rule->Priority = Get<std::int32_t>(value, at);
                  } else if (Is(name, "Pattern")) {
                    rule->Pattern = Get<std::string>(value, at);
                  } else if (Is(name, "PatternType")) {
                    rule->PatternType = Get<PatternType>(value, at);
                  } else if (Is(name, "Type")) {
                    rule->Type = Get<RuleType>(value, at);
                  } else if (Is(name, "BrowserId")) {
                    rule->BrowserId = Get<std::optional<std::string>>(value, at);
                  } else if (Is(name, "ProfileId")) {
                    rule->ProfileId = Get<std::optional<std::string>>(value, at);
                  }
                });
  return rule;
}

FilterPtr FromJson(const Json& json, Tag<FilterPtr>, const std::string& where) {
  if (json.is_null()) return nullptr;
  std::int32_t id = 0;
  std::int32_t priority = 0;
  bool is_enabled = false;
  std::string filter_name;
  std::string pattern;
  PatternType pattern_type;
  std::string template_text;
  ForEachMember(json, where, "Filter",
                [&](std::string_view name, const Json& value, const std::string& at) {
                  if (Is(name, "Id")) {
                    id = Get<std::int32_t>(value, at);
                  } else if (Is(name, "Priority")) {
                    priority = Get<std::int32_t>(value, at);
                  } else if (Is(name, "IsEnabled")) {
                    is_enabled = Get<bool>(value, at);
                  } else if (Is(name, "Name")) {
                    filter_name = Get<std::string>(value, at);
                  } else if (Is(name, "Pattern")) {
                    pattern = Get<std::string>(value, at);
                  } else if (Is(name, "PatternType")) {
                    pattern_type = Get<PatternType>(value, at);
                  } else if (Is(name, "Template")) {
                    template_text = Get<std::string>(value, at);
                  }
                });
  return std::make_shared<Filter>(id, priority, is_enabled, std::move(filter_name),
                                  std::move(pattern), std::move(pattern_type),
                                  std::move(template_text));
}

RepoData FromJson(const Json& json, Tag<RepoData>, const std::string& where) {
  RepoData data;
  if (json.is_null()) return data;
  ForEachMember(json, where, "RepoData",
                [&](std::string_view name, const Json& value, const std::string& at) {
                  if (Is(name, "Browsers")) {
                    data.Browsers = Get<std::vector<BrowserPtr>>(value, at);
                  } else if (Is(name, "Profiles")) {
                    data.Profiles = Get<std::vector<ProfilePtr>>(value, at);
                  } else if (Is(name, "Rules")) {
                    data.Rules = Get<std::vector<RulePtr>>(value, at);
                  } else if (Is(name, "Filters")) {
                    data.Filters = Get<std::vector<FilterPtr>>(value, at);
                  } else if (Is(name, "Configs")) {
                    data.Configs = Get<std::vector<Config>>(value, at);
                  }
                });
  return data;
}

DesktopWindow FromJson(const Json& json, Tag<DesktopWindow>, const std::string& where) {
  DesktopWindow window;
  if (json.is_null()) return window;
  ForEachMember(json, where, "DesktopWindow",
                [&](std::string_view name, const Json& value, const std::string& at) {
                  if (Is(name, "in_current_workspace")) {
                    window.InCurrentWorkspace = Get<bool>(value, at);
                  } else if (Is(name, "wm_class")) {
                    window.WmClass = Get<std::string>(value, at);
                  } else if (Is(name, "wm_class_instance")) {
                    window.WmClassInstance = Get<std::string>(value, at);
                  } else if (Is(name, "title")) {
                    window.Title = Get<std::string>(value, at);
                  } else if (Is(name, "pid")) {
                    window.Pid = Get<std::int32_t>(value, at);
                  } else if (Is(name, "id")) {
                    window.Id = Get<std::int64_t>(value, at);
                  } else if (Is(name, "frame_type")) {
                    window.FrameType = Get<std::int32_t>(value, at);
                  } else if (Is(name, "window_type")) {
                    window.WindowType = Get<std::int32_t>(value, at);
                  } else if (Is(name, "focus")) {
                    window.HasFocus = Get<bool>(value, at);
                  }
                });
  return window;
}

// ---------------------------------------------------------------------------
// Streaming reader of the "Local State" records: it follows the path
// profile / info_cache / <folder> / name and skips everything else without
// keeping it.

// Where the next value goes; nullptr: nowhere, the value is skipped.
using LocalStateSlot =
    std::variant<std::nullptr_t, std::optional<ChromeLocalState>*,
                 std::optional<ChromeProfileData>*, std::optional<ChromeInfoCache>*,
                 std::optional<ChromeProfileDetails>*, std::optional<std::string>*>;

// The open object that the next member names belong to.
using LocalStateObject =
    std::variant<ChromeLocalState*, ChromeProfileData*, ChromeInfoCache*, ChromeProfileDetails*>;

template <typename T>
struct RecordName;
template <>
struct RecordName<ChromeLocalState> {
  static constexpr std::string_view kValue = "ChromeLocalState";
};
template <>
struct RecordName<ChromeProfileData> {
  static constexpr std::string_view kValue = "ChromeProfileData";
};
template <>
struct RecordName<ChromeInfoCache> {
  static constexpr std::string_view kValue = "info_cache";
};
template <>
struct RecordName<ChromeProfileDetails> {
  static constexpr std::string_view kValue = "ChromeProfileDetails";
};

class LocalStateReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit LocalStateReader(LocalStateSlot root) : slot_(root) {}

  bool null() override {
    if (Skipping()) return true;
    std::visit(
        [](auto target) {
          if constexpr (!std::is_null_pointer_v<decltype(target)>) target->reset();
        },
        slot_);
    return true;
  }
  bool boolean(bool) override { return Scalar("true or false"); }
  bool number_integer(number_integer_t) override { return Scalar("a number"); }
  bool number_unsigned(number_unsigned_t) override { return Scalar("a number"); }
  bool number_float(number_float_t, const string_t&) override { return Scalar("a number"); }
  bool binary(binary_t&) override { return Stop("binary values are not JSON"); }
  bool string(string_t& value) override {
    if (Skipping()) return true;
    if (auto* text = std::get_if<std::optional<std::string>*>(&slot_)) {
      **text = std::move(value);
      return true;
    }
    return Stop("a text where " + Expected() + " belongs");
  }

  bool start_object(std::size_t) override {
    if (!Enter()) return false;
    if (Skipping()) {
      ++skipped_;
      return true;
    }
    return std::visit(
        [this](auto target) {
          using Target = decltype(target);
          if constexpr (std::is_null_pointer_v<Target> ||
                        std::is_same_v<Target, std::optional<std::string>*>) {
            return Stop("an object where " + Expected() + " belongs");
          } else {
            auto& record = target->emplace();
            if constexpr (std::is_same_v<Target, std::optional<ChromeInfoCache>*>) cache_.clear();
            open_.push_back(LocalStateObject(&record));
            return true;
          }
        },
        slot_);
  }

  bool key(string_t& name) override {
    if (skipped_ > 0) return true;
    slot_ = nullptr;
    std::visit(
        [&](auto* record) {
          using Record = std::remove_pointer_t<decltype(record)>;
          if constexpr (std::is_same_v<Record, ChromeLocalState>) {
            if (Is(name, "Profile")) slot_ = &record->Profile;
          } else if constexpr (std::is_same_v<Record, ChromeProfileData>) {
            if (Is(name, "info_cache")) slot_ = &record->InfoCache;
          } else if constexpr (std::is_same_v<Record, ChromeInfoCache>) {
            // Folder names are kept exactly; a repeated one keeps its place.
            const auto [at, added] = cache_.try_emplace(name, record->size());
            if (added) record->emplace_back(name, std::nullopt);
            slot_ = &(*record)[at->second].second;
          } else {
            if (Is(name, "Name")) slot_ = &record->Name;
          }
        },
        open_.back());
    return true;
  }

  bool end_object() override {
    --depth_;
    if (skipped_ > 0) {
      --skipped_;
    } else {
      open_.pop_back();
    }
    return true;
  }

  bool start_array(std::size_t) override {
    if (!Enter()) return false;
    if (Skipping()) {
      ++skipped_;
      return true;
    }
    return Stop("an array where " + Expected() + " belongs");
  }

  bool end_array() override {
    // Arrays are only ever skipped.
    --depth_;
    --skipped_;
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    return Stop(error.what());
  }

  const std::string& error() const { return error_; }

 private:
  // Inside a skipped value, or at a value that nothing takes.
  bool Skipping() const { return skipped_ > 0 || std::holds_alternative<std::nullptr_t>(slot_); }

  std::string Expected() const {
    return std::visit(
        [](auto target) -> std::string {
          using Target = decltype(target);
          if constexpr (std::is_null_pointer_v<Target>) {
            return "nothing";
          } else if constexpr (std::is_same_v<Target, std::optional<std::string>*>) {
            return "a text";
          } else {
            using Record = typename std::remove_pointer_t<Target>::value_type;
            return "a " + std::string(RecordName<Record>::kValue) + " object";
          }
        },
        slot_);
  }

  bool Scalar(const std::string& what) {
    if (Skipping()) return true;
    return Stop(what + " where " + Expected() + " belongs");
  }

  bool Enter() {
    if (depth_ >= InfrastructureJsonContext::kMaxDepth) {
      return Stop("the document nests deeper than " +
                  std::to_string(InfrastructureJsonContext::kMaxDepth));
    }
    ++depth_;
    return true;
  }

  bool Stop(std::string error) {
    error_ = std::move(error);
    return false;
  }

  LocalStateSlot slot_;
  std::vector<LocalStateObject> open_;
  // Folder name to its place in the profile table being read.
  std::unordered_map<std::string, std::size_t> cache_;
  std::size_t depth_ = 0;
  // How many containers deep the reader is inside a skipped value.
  std::size_t skipped_ = 0;
  std::string error_;
};

template <typename T>
constexpr bool kIsLocalStateRecord =
    OneOf<T, ChromeLocalState, ChromeProfileData, ChromeInfoCache, ChromeProfileDetails>;

template <typename T>
std::optional<T> ReadLocalState(std::string_view text) {
  std::optional<T> result;
  LocalStateReader reader(&result);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) {
    throw JsonError("Invalid " + std::string(RecordName<T>::kValue) + " JSON: " + reader.error());
  }
  return result;
}

template <typename T>
std::optional<T> ReadOptional(std::string_view text) {
  if constexpr (kIsLocalStateRecord<T>) {
    return ReadLocalState<T>(text);
  } else {
    const Json json = ParseTree(text);
    if (json.is_null()) return std::nullopt;
    return FromJson(json, Tag<T>{}, "$");
  }
}

template <typename T>
T ReadValue(std::string_view text) {
  if constexpr (kIsLocalStateRecord<T>) {
    return ReadLocalState<T>(text).value_or(T{});
  } else {
    return FromJson(ParseTree(text), Tag<T>{}, "$");
  }
}

template <typename T>
struct OptionalInner;
template <typename T>
struct OptionalInner<std::optional<T>> {
  using Type = T;
};

// Text form of a list: its elements between brackets; entities show their
// type's name.
template <typename T>
std::string ListText(const std::vector<std::shared_ptr<T>>& items) {
  std::string text = "[";
  for (const auto& item : items) {
    if (text.size() > 1) text += ", ";
    if (item) text += T::kTypeName;
  }
  return text + "]";
}

std::string ListText(const std::vector<Config>& items) {
  std::string text = "[";
  for (const auto& item : items) {
    if (text.size() > 1) text += ", ";
    text += item.ToString();
  }
  return text + "]";
}

}  // namespace

std::string RepoData::ToString() const {
  return RecordText("RepoData")
      .Add("Browsers", ListText(Browsers))
      .Add("Profiles", ListText(Profiles))
      .Add("Rules", ListText(Rules))
      .Add("Filters", ListText(Filters))
      .Add("Configs", ListText(Configs))
      .Build();
}

template <InfrastructureJsonShape T>
std::string InfrastructureJsonContext::Write(const T& value) {
  return Dump(ToJson(value));
}

std::string InfrastructureJsonContext::Write(const Browser& browser) {
  return Dump(ToJson(browser));
}
std::string InfrastructureJsonContext::Write(const Profile& profile) {
  return Dump(ToJson(profile));
}
std::string InfrastructureJsonContext::Write(const Rule& rule) { return Dump(ToJson(rule)); }
std::string InfrastructureJsonContext::Write(const Filter& filter) { return Dump(ToJson(filter)); }

template <typename T>
requires InfrastructureJsonShape<T> || IsOptionalShape<T>::value T
InfrastructureJsonContext::Read(std::string_view json) {
  if constexpr (IsOptionalShape<T>::value) {
    return ReadOptional<typename OptionalInner<T>::Type>(json);
  } else {
    return ReadValue<T>(json);
  }
}

#define QUENMARTA_JSON_SHAPE(T)                                       \
  template std::string InfrastructureJsonContext::Write<T>(const T&); \
  template T InfrastructureJsonContext::Read<T>(std::string_view);    \
  template std::optional<T> InfrastructureJsonContext::Read<std::optional<T>>(std::string_view);

QUENMARTA_JSON_SHAPE(BrowserPtr)
QUENMARTA_JSON_SHAPE(ProfilePtr)
QUENMARTA_JSON_SHAPE(RulePtr)
QUENMARTA_JSON_SHAPE(FilterPtr)
QUENMARTA_JSON_SHAPE(PatternType)
QUENMARTA_JSON_SHAPE(Config)
QUENMARTA_JSON_SHAPE(RepoData)
QUENMARTA_JSON_SHAPE(ChromeLocalState)
QUENMARTA_JSON_SHAPE(ChromeProfileData)
QUENMARTA_JSON_SHAPE(ChromeInfoCache)
QUENMARTA_JSON_SHAPE(ChromeProfileDetails)
QUENMARTA_JSON_SHAPE(DesktopWindow)
QUENMARTA_JSON_SHAPE(std::vector<BrowserPtr>)
QUENMARTA_JSON_SHAPE(std::vector<ProfilePtr>)
QUENMARTA_JSON_SHAPE(std::vector<RulePtr>)
QUENMARTA_JSON_SHAPE(std::vector<FilterPtr>)
QUENMARTA_JSON_SHAPE(std::vector<Config>)
QUENMARTA_JSON_SHAPE(std::vector<DesktopWindow>)
QUENMARTA_JSON_SHAPE(bool)
QUENMARTA_JSON_SHAPE(std::int32_t)
QUENMARTA_JSON_SHAPE(std::int64_t)
QUENMARTA_JSON_SHAPE(std::string)
QUENMARTA_JSON_SHAPE(BrowserType)
QUENMARTA_JSON_SHAPE(RuleType)

#undef QUENMARTA_JSON_SHAPE

}  // namespace quenmarta
