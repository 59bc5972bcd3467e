#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quenmarta {

// Limits of one transfer: connecting, and the whole transfer from start to
// end.
struct HttpTimeouts {
  std::chrono::milliseconds Connect{10'000};
  std::chrono::milliseconds Total{60'000};
};

// Blocking HTTP GET transfers on libcurl, for the updater only. Every
// address must be HTTPS (TLS peer and host verified), or plain HTTP to the
// loopback address 127.0.0.1 or ::1 (the tests' server). HTTPS transfers
// follow at most five redirects, to HTTPS only; loopback transfers follow
// none and use no proxy. No response body is decompressed.
class HttpClient {
 public:
  using Sink = std::function<void(std::string_view)>;

  // Fetches `url` and hands its body to `sink` piece by piece. Throws
  // UpdateError for a refused address, a transfer error, a timeout, a status
  // outside 2xx or a body longer than `max_bytes` (the transfer stops at the
  // first byte too many); OperationCanceledError as soon as `stop` is
  // triggered; and whatever `sink` throws.
  static void Fetch(const std::string& url, std::uint64_t max_bytes, const HttpTimeouts& timeouts,
                    std::stop_token stop, const Sink& sink);

  // The whole body of `url`, under the same rules.
  static std::string Get(const std::string& url, std::size_t max_bytes,
                         const HttpTimeouts& timeouts, std::stop_token stop);

  // Whether `url` may be fetched at all; throws UpdateError with the reason
  // when not.
  static void CheckAddress(const std::string& url);
};

}  // namespace quenmarta
