#include "host/update/sha256.h"

// The digest's own functions, not the EVP interface: EVP brings OpenSSL's
// provider machinery along (configuration files, dlopen, name lookups),
// which the statically linked route program, which checks a staged update,
// would carry and warn about at link time. They are deprecated in OpenSSL 3
// in favour of EVP, but kept and equally fast.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <array>
#include <fstream>

#include "host/update/update_errors.h"

namespace quenmarta {

void Sha256::Free::operator()(SHA256state_st* context) const { delete context; }

Sha256::Sha256() : context_(new SHA256_CTX) {
  if (SHA256_Init(context_.get()) != 1) throw UpdateError("Cannot start a SHA-256 digest");
}

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) {
  if (SHA256_Update(context_.get(), bytes.data(), bytes.size()) != 1) {
    throw UpdateError("Cannot compute a SHA-256 digest");
  }
}

std::string Sha256::HexDigest() {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  const unsigned int length = SHA256_DIGEST_LENGTH;
  if (SHA256_Final(digest.data(), context_.get()) != 1) {
    throw UpdateError("Cannot finish a SHA-256 digest");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

std::string Sha256::Of(std::string_view bytes) {
  Sha256 digest;
  digest.Update(bytes);
  return digest.HexDigest();
}

FileDigest DigestFile(const std::filesystem::path& path, std::uint64_t max_bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw UpdateError("Cannot open '" + path.string() + "'");
  Sha256 digest;
  FileDigest result;
  std::array<char, 64 * 1024> buffer{};
  while (result.Size <= max_bytes) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = static_cast<std::uint64_t>(file.gcount());
    if (count == 0) break;
    digest.Update(std::string_view(buffer.data(), count));
    result.Size += count;
  }
  if (file.bad()) throw UpdateError("Cannot read '" + path.string() + "'");
  result.Sha256 = digest.HexDigest();
  return result;
}

}  // namespace quenmarta
