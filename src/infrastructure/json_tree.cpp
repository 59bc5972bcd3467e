/*
 * Builds nlohmann ordered_json trees through a SAX handler instead of the library's tree parser,
 * and provides readers that turn tree values into typed fields or a JsonError naming the place.
 * TreeBuilder keeps a stack of pointers to the open containers. Each value is placed into the top
 * container, or becomes the root when none is open, and each container opened is pushed. Any
 * handler returning false ends sax_parse, and the message saved by Stop becomes the error text.
 */
#include "infrastructure/json_tree.h"

#include <utility>

#include "domain/text.h"

namespace quenmarta::json {

namespace {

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
  // Appends straight to the underlying array or member vector, so a member name already present is
  // added again rather than replaced. key_ holds the name from the key event just before.
  Json* Place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      auto& items = parent.get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      // The pointer stays valid while this container is open, because its parent gets no new
      // element until the container closes.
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
    // With 64 containers open, the 65th fails; 64 levels are accepted.
    if (open_.size() >= kMaxJsonDepth) {
      return Stop("nests deeper than " + std::to_string(kMaxJsonDepth));
    }
    open_.push_back(Place(std::move(container)));
    return true;
  }
  bool Close() {
    // The parser pairs every end with a start, so the stack is never empty here.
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

}  // namespace

std::string Dump(const Json& json) {
  // No indentation and no escaping of non-ASCII; invalid UTF-8 is written as U+FFFD instead of
  // throwing.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json ParseTree(std::string_view text) {
  TreeBuilder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    throw JsonError("Invalid JSON: " + builder.error());
  }
  // The root is moved out, since the builder is discarded.
  return std::move(builder.root());
}

void Fail(const std::string& where, const std::string& problem) {
  throw JsonError("The JSON value at " + where + " " + problem);
}

bool Is(std::string_view member, std::string_view name) { return EqualsIgnoreCase(member, name); }

bool ReadBool(const Json& json, const std::string& where) {
  if (!json.is_boolean()) Fail(where, "is not true or false");
  return json.get<bool>();
}

std::int64_t ReadInteger(const Json& json, const std::string& where, std::int64_t min,
                         std::int64_t max, const std::string& type) {
  // Non-negative integers come from the parser as unsigned, so they are compared with max in
  // unsigned form before any conversion; 2^63 fails rather than wrapping.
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
  // Reached only by floats and non-numbers; Fail never returns, so no value is needed.
  Fail(where, "is not a " + type + " number");
}

std::string ReadText(const Json& json, const std::string& where) {
  if (json.is_null()) return {};
  if (!json.is_string()) Fail(where, "is not a text");
  return json.get<std::string>();
}

}  // namespace quenmarta::json
