#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/update/semantic_version.h"

namespace quenmarta {

// The kinds of package a feed lists. Only full packages are installed; a
// delta package (the changes from the release before) is listed for other
// clients and never downloaded.
enum class AssetType { kFull = 1, kDelta = 2 };

// One package of the release feed.
struct ReleaseAsset {
  SemanticVersion Version;
  AssetType Type = AssetType::kFull;
  // A bare file name, resolved against the feed's base address.
  std::string File;
  std::uint64_t Size = 0;
  // 64 lowercase hexadecimal digits.
  std::string Sha256;

  bool operator==(const ReleaseAsset&) const = default;
};

// The release feed of one runtime identifier (docs/updates.md):
//
//   { "format": 1,
//     "assets": [ { "version": "1.2.4", "type": "full",
//                   "file": "quenmarta-1.2.4-linux-x64.tar.gz",
//                   "size": 8123456, "sha256": "<64 hex digits>" } ] }
//
// "type" is "full" or "delta", or the number 1 or 2; an asset of another
// type is skipped, so that later kinds do not break older programs. Members
// not named here are ignored.
struct ReleaseFeed {
  std::vector<ReleaseAsset> Assets;

  // Reads a feed document. Throws UpdateError naming the first problem:
  // not JSON, nested deeper than a feed is, another format, more than
  // kMaxAssets assets, or an asset of a known type with a missing or
  // malformed member.
  static ReleaseFeed Parse(std::string_view text);

  // The full package with the greatest version; the first of equals.
  std::optional<ReleaseAsset> NewestFull() const;

  // The document's name under the feed's base address.
  static constexpr std::string_view kDocumentName = "releases.json";
  // The largest feed document read.
  static constexpr std::size_t kMaxBytes = 1024 * 1024;
  static constexpr std::size_t kMaxAssets = 10'000;
  static constexpr int kFormat = 1;
};

}  // namespace quenmarta
