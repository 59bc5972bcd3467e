#include "host/update/release_feed.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "host/update/install_layout.h"
#include "host/update/update_errors.h"

namespace quenmarta {

namespace {

using nlohmann::json;

// A feed is an object holding a list of flat objects: three levels, with
// room for members later formats may add.
constexpr int kMaxDepth = 8;

UpdateError Malformed(const std::string& why) {
  return UpdateError("The release feed is malformed: " + why);
}

std::optional<AssetType> ReadType(const json& type) {
  if (type.is_string()) {
    const auto& text = type.get_ref<const std::string&>();
    if (text == "full") return AssetType::kFull;
    if (text == "delta") return AssetType::kDelta;
  } else if (type.is_number_integer()) {
    const auto number = type.get<std::int64_t>();
    if (number == 1) return AssetType::kFull;
    if (number == 2) return AssetType::kDelta;
  }
  return std::nullopt;
}

ReleaseAsset ReadAsset(const json& item, std::size_t index) {
  const std::string where = "asset " + std::to_string(index) + ": ";
  if (!item.is_object()) throw Malformed(where + "not an object");
  const auto type = item.find("type");
  if (type == item.end()) throw Malformed(where + "\"type\" is missing");
  ReleaseAsset asset;
  asset.Type = *ReadType(*type);
  const auto text = [&](const char* name) -> const std::string& {
    const auto found = item.find(name);
    if (found == item.end() || !found->is_string()) {
      throw Malformed(where + "\"" + name + "\" is not a text");
    }
    return found->get_ref<const std::string&>();
  };
  const std::string& version = text("version");
  const auto parsed = SemanticVersion::Parse(version);
  if (!parsed) throw Malformed(where + "\"" + version.substr(0, 64) + "\" is not a version");
  asset.Version = *parsed;
  asset.File = text("file");
  if (!IsSafeFileName(asset.File)) throw Malformed(where + "\"file\" is not a bare file name");
  const auto size = item.find("size");
  if (size == item.end() || !size->is_number_unsigned() || size->get<std::uint64_t>() == 0 ||
      size->get<std::uint64_t>() > InstallLayout::kMaxPackageBytes) {
    throw Malformed(where + "\"size\" is not a whole number from 1 to " +
                    std::to_string(InstallLayout::kMaxPackageBytes));
  }
  asset.Size = size->get<std::uint64_t>();
  asset.Sha256 = text("sha256");
  if (!IsSha256Text(asset.Sha256)) throw Malformed(where + "\"sha256\" is not a SHA-256 digest");
  std::transform(asset.Sha256.begin(), asset.Sha256.end(), asset.Sha256.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return asset;
}

// Whether brackets outside strings nest deeper than kMaxDepth. Malformed
// text passes; the parser reports it.
bool IsTooDeep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

}  // namespace

ReleaseFeed ReleaseFeed::Parse(std::string_view text) {
  if (text.size() > kMaxBytes) {
    throw Malformed("longer than " + std::to_string(kMaxBytes) + " bytes");
  }
  if (IsTooDeep(text)) {
    throw Malformed("nested deeper than " + std::to_string(kMaxDepth) + " levels");
  }
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) throw Malformed("not JSON");
  if (!document.is_object()) throw Malformed("not a JSON object");
  const auto format = document.find("format");
  if (format == document.end() || !format->is_number_integer() ||
      format->get<std::int64_t>() != kFormat) {
    throw Malformed("\"format\" is not " + std::to_string(kFormat));
  }
  const auto assets = document.find("assets");
  if (assets == document.end() || !assets->is_array()) throw Malformed("\"assets\" is not a list");
  if (assets->size() > kMaxAssets) {
    throw Malformed("more than " + std::to_string(kMaxAssets) + " assets");
  }
  ReleaseFeed feed;
  for (std::size_t i = 0; i < assets->size(); ++i) {
    const json& item = (*assets)[i];
    if (item.is_object()) {
      const auto type = item.find("type");
      if (type != item.end() && !ReadType(*type)) continue;  // a kind this program does not know
    }
    feed.Assets.push_back(ReadAsset(item, i));
  }
  return feed;
}

std::optional<ReleaseAsset> ReleaseFeed::NewestFull() const {
  std::optional<ReleaseAsset> newest;
  for (const ReleaseAsset& asset : Assets) {
    if (asset.Type != AssetType::kFull) continue;
    if (!newest || asset.Version > newest->Version) newest = asset;
  }
  return newest;
}

}  // namespace quenmarta
