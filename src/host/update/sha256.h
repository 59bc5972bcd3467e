#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct SHA256state_st;

namespace quenmarta {

// An incremental SHA-256 digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view bytes);
  // The digest as 64 lowercase hexadecimal digits; call once.
  std::string HexDigest();

  static std::string Of(std::string_view bytes);

 private:
  struct Free {
    void operator()(SHA256state_st* context) const;
  };
  std::unique_ptr<SHA256state_st, Free> context_;
};

// The size and SHA-256 of a file's content.
struct FileDigest {
  std::uint64_t Size = 0;
  std::string Sha256;
};

// Reads `path` to its end, or stops once more than `max_bytes` were read
// (the size then tells that the file is too long, and the digest is of the
// part read). Throws UpdateError when the file cannot be read.
FileDigest DigestFile(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace quenmarta
