#include "infrastructure/data/json_context.h"

#include <type_traits>

#include "domain/record_text.h"
#include "infrastructure/json_tree.h"

namespace quenmarta {

namespace {

using json::Dump;
using json::ForEachMember;
using json::Is;
using json::Json;
using json::ParseTree;

template <typename T>
struct Tag {};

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

// ---------------------------------------------------------------------------
// Reading records from the tree.

bool FromJson(const Json& json, Tag<bool>, const std::string& where) {
  return json::ReadBool(json, where);
}

std::int32_t FromJson(const Json& json, Tag<std::int32_t>, const std::string& where) {
  return json::ReadInteger<std::int32_t>(json, where, "32-bit integer");
}

std::int64_t FromJson(const Json& json, Tag<std::int64_t>, const std::string& where) {
  return json::ReadInteger<std::int64_t>(json, where, "64-bit integer");
}

BrowserType FromJson(const Json& json, Tag<BrowserType>, const std::string& where) {
  return static_cast<BrowserType>(json::ReadInteger<std::int32_t>(json, where, "BrowserType"));
}

RuleType FromJson(const Json& json, Tag<RuleType>, const std::string& where) {
  return static_cast<RuleType>(json::ReadInteger<std::int32_t>(json, where, "RuleType"));
}

std::string FromJson(const Json& json, Tag<std::string>, const std::string& where) {
  return json::ReadText(json, where);
}

template <typename T>
std::optional<T> FromJson(const Json& json, Tag<std::optional<T>>, const std::string& where) {
  if (json.is_null()) return std::nullopt;
  return FromJson(json, Tag<T>{}, where);
}

template <typename T>
std::vector<T> FromJson(const Json& json, Tag<std::vector<T>>, const std::string& where) {
  return json::ReadArray<T>(json, where, [](const Json& item, const std::string& at) {
    return FromJson(item, Tag<T>{}, at);
  });
}

template <typename T>
T Get(const Json& json, const std::string& where) {
  return FromJson(json, Tag<T>{}, where);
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

template <typename T>
std::optional<T> ReadOptional(std::string_view text) {
  const Json json = ParseTree(text);
  if (json.is_null()) return std::nullopt;
  return FromJson(json, Tag<T>{}, "$");
}

template <typename T>
T ReadValue(std::string_view text) {
  return FromJson(ParseTree(text), Tag<T>{}, "$");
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
QUENMARTA_JSON_SHAPE(std::vector<BrowserPtr>)
QUENMARTA_JSON_SHAPE(std::vector<ProfilePtr>)
QUENMARTA_JSON_SHAPE(std::vector<RulePtr>)
QUENMARTA_JSON_SHAPE(std::vector<FilterPtr>)
QUENMARTA_JSON_SHAPE(std::vector<Config>)
QUENMARTA_JSON_SHAPE(bool)
QUENMARTA_JSON_SHAPE(std::int32_t)
QUENMARTA_JSON_SHAPE(std::int64_t)
QUENMARTA_JSON_SHAPE(std::string)
QUENMARTA_JSON_SHAPE(BrowserType)
QUENMARTA_JSON_SHAPE(RuleType)

#undef QUENMARTA_JSON_SHAPE

}  // namespace quenmarta
