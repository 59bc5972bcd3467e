/*
 * Writes and reads the Chrome local-state records. Writing builds a JSON tree with ToJson and
 * dumps it. Reading streams the text through LocalStateReader without building a tree, filling
 * only Profile, its info_cache table of folder to details with Name, and last_used. The reader
 * keeps slot_, where the next value goes, and open_, a stack of records whose members the coming
 * keys name. Key events set slot_ from the top record, and start_object fills the slot's optional
 * and pushes it. Values under other names are skipped by counting the containers nested in them.
 * Write and ReadOptional are instantiated for the four record types at the end.
 */
#include "infrastructure/services/chrome_local_state.h"

#include <type_traits>
#include <unordered_map>
#include <variant>

#include "domain/record_text.h"
#include "infrastructure/json_tree.h"

namespace quenmarta {

namespace {

using json::Is;
using json::Json;

Json ToJson(const std::string& text) { return text; }
Json ToJson(const ChromeProfileDetails& details);
Json ToJson(const ChromeInfoCache& cache);
Json ToJson(const ChromeProfileData& data);

// An empty optional is written as JSON null.
template <typename T>
Json ToJson(const std::optional<T>& value) {
  return value ? ToJson(*value) : Json(nullptr);
}

Json ToJson(const ChromeProfileDetails& details) { return Json{{"Name", ToJson(details.Name)}}; }

Json ToJson(const ChromeInfoCache& cache) {
  Json json = Json::object();
  // A folder named twice would become one member holding the later details, because operator[] on
  // ordered_json reuses the existing key.
  for (const auto& [key, details] : cache) json[key] = ToJson(details);
  return json;
}

Json ToJson(const ChromeProfileData& data) {
  return Json{{"info_cache", ToJson(data.InfoCache)}, {"last_used", ToJson(data.LastUsed)}};
}

Json ToJson(const ChromeLocalState& state) { return Json{{"Profile", ToJson(state.Profile)}}; }

// The streaming reader: it follows the paths
// profile / info_cache / <folder> / name and profile / last_used and skips
// everything else without keeping it.

// Where the next value goes; nullptr: nowhere, the value is skipped.
using LocalStateSlot =
    std::variant<std::nullptr_t, std::optional<ChromeLocalState>*,
                 std::optional<ChromeProfileData>*, std::optional<ChromeInfoCache>*,
                 std::optional<ChromeProfileDetails>*, std::optional<std::string>*>;

// The open object that the next member names belong to.
using LocalStateObject =
    std::variant<ChromeLocalState*, ChromeProfileData*, ChromeInfoCache*, ChromeProfileDetails*>;

// Record names used only in error texts; info_cache uses its JSON member name.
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

  // null empties the target optional, so a null after an earlier value under the same name clears
  // it.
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
    // Depth is counted for skipped containers too, so a deep value fails even when nothing takes
    // it.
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
            // emplace replaces any earlier record, so a name given twice starts over. For
            // info_cache, the folder index is cleared as well, because it indexes the new table.
            auto& record = target->emplace();
            if constexpr (std::is_same_v<Target, std::optional<ChromeInfoCache>*>) cache_.clear();
            open_.push_back(LocalStateObject(&record));
            return true;
          }
        },
        slot_);
  }

  bool key(string_t& name) override {
    // Inside a skipped container, keys change nothing; slot_ is already nullptr there.
    if (skipped_ > 0) return true;
    // Cleared first, so a name that matches nothing makes its value skipped.
    slot_ = nullptr;
    std::visit(
        [&](auto* record) {
          using Record = std::remove_pointer_t<decltype(record)>;
          if constexpr (std::is_same_v<Record, ChromeLocalState>) {
            if (Is(name, "Profile")) slot_ = &record->Profile;
          } else if constexpr (std::is_same_v<Record, ChromeProfileData>) {
            if (Is(name, "info_cache")) slot_ = &record->InfoCache;
            if (Is(name, "last_used")) slot_ = &record->LastUsed;
          } else if constexpr (std::is_same_v<Record, ChromeInfoCache>) {
            // Folder names are kept exactly; a repeated one keeps its place.
            const auto [at, added] = cache_.try_emplace(name, record->size());
            if (added) record->emplace_back(name, std::nullopt);
            // A repeated folder points at the same optional, and its later object emplaces over
            // it, so the last details win.
            slot_ = &(*record)[at->second].second;
          } else {
            if (Is(name, "Name")) slot_ = &record->Name;
          }
        },
        open_.back());
    return true;
  }

  // Only an object that was taken pushed a record, so only then is one popped.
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
    // start_array succeeds only while skipping, so every array end closes a skipped level.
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

  // Describes what slot_ expects, for error texts, e.g. "a ChromeProfileData object".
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
    if (depth_ >= kMaxJsonDepth) {
      return Stop("the document nests deeper than " + std::to_string(kMaxJsonDepth));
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

}  // namespace

std::string ChromeProfileDetails::ToString() const {
  return RecordText("ChromeProfileDetails").Add("Name", Name).Build();
}

std::string ChromeProfileData::ToString() const {
  // Entries as "[key, value]", the list between brackets.
  std::string entries;
  if (InfoCache) {
    entries = "[";
    for (const auto& [key, details] : *InfoCache) {
      // Only "[" in the text means no entry yet, so no comma goes before the first.
      if (entries.size() > 1) entries += ", ";
      // A folder without details shows an empty text after the comma.
      entries += "[" + key + ", " + (details ? details->ToString() : std::string()) + "]";
    }
    entries += "]";
  }
  return RecordText("ChromeProfileData")
      .Add("InfoCache", entries)
      .Add("LastUsed", LastUsed)
      .Build();
}

std::string ChromeLocalState::ToString() const {
  return RecordText("ChromeLocalState")
      .Add("Profile", Profile ? Profile->ToString() : std::string())
      .Build();
}

template <ChromeLocalStateRecord T>
std::string ChromeLocalStateJson::Write(const T& value) {
  return json::Dump(ToJson(value));
}

template <ChromeLocalStateRecord T>
std::optional<T> ChromeLocalStateJson::ReadOptional(std::string_view text) {
  std::optional<T> result;
  // The result optional is the root slot: the text "null" reads as nullopt, and a top-level number
  // fails.
  LocalStateReader reader(&result);
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) {
    throw JsonError("Invalid " + std::string(RecordName<T>::kValue) + " JSON: " + reader.error());
  }
  return result;
}

// The templates are defined here, so each record type is instantiated explicitly; other types
// would not link.
#define QUENMARTA_LOCAL_STATE_RECORD(T)                          \
  template std::string ChromeLocalStateJson::Write<T>(const T&); \
  template std::optional<T> ChromeLocalStateJson::ReadOptional<T>(std::string_view);

QUENMARTA_LOCAL_STATE_RECORD(ChromeLocalState)
QUENMARTA_LOCAL_STATE_RECORD(ChromeProfileData)
QUENMARTA_LOCAL_STATE_RECORD(ChromeInfoCache)
QUENMARTA_LOCAL_STATE_RECORD(ChromeProfileDetails)

#undef QUENMARTA_LOCAL_STATE_RECORD

}  // namespace quenmarta
