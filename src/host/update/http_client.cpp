#include "host/update/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "application/env.h"
#include "host/update/update_errors.h"

namespace quenmarta {

namespace {

// libcurl, opened on the first transfer rather than linked. Linked, it and
// the 25 libraries it needs (TLS, Kerberos, LDAP, SSH, IDN, ...) were mapped
// and relocated before main at every start of the window, about 25 ms of
// the main thread's CPU on the development machine (of ~115 ms before main),
// while the updater's first check needs them only later, on a worker
// thread. The headers give the functions' types.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
};

// The library's run-time name (its soname), as the linker would record it.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// Opens libcurl once, initialises it and returns its functions; throws
// UpdateError (every call) when it cannot. The library stays loaded.
const CurlApi& Curl() {
  static CurlApi api;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = ::dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* error = ::dlerror();
      failure = "Cannot load the HTTP library: " + std::string(error ? error : kCurlLibrary);
      return;
    }
    CurlApi loaded;
    const auto bind = [&](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      if (function == nullptr && failure.empty()) {
        failure = "The HTTP library lacks " + std::string(name);
      }
    };
    bind(loaded.global_init, "curl_global_init");
    bind(loaded.easy_init, "curl_easy_init");
    bind(loaded.easy_cleanup, "curl_easy_cleanup");
    bind(loaded.easy_setopt, "curl_easy_setopt");
    bind(loaded.easy_getinfo, "curl_easy_getinfo");
    bind(loaded.easy_strerror, "curl_easy_strerror");
    bind(loaded.free, "curl_free");
    bind(loaded.multi_init, "curl_multi_init");
    bind(loaded.multi_cleanup, "curl_multi_cleanup");
    bind(loaded.multi_add_handle, "curl_multi_add_handle");
    bind(loaded.multi_remove_handle, "curl_multi_remove_handle");
    bind(loaded.multi_perform, "curl_multi_perform");
    bind(loaded.multi_poll, "curl_multi_poll");
    bind(loaded.multi_wakeup, "curl_multi_wakeup");
    bind(loaded.multi_info_read, "curl_multi_info_read");
    bind(loaded.url, "curl_url");
    bind(loaded.url_cleanup, "curl_url_cleanup");
    bind(loaded.url_set, "curl_url_set");
    bind(loaded.url_get, "curl_url_get");
    if (!failure.empty()) return;
    if (loaded.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      failure = "Cannot initialise the HTTP library";
      return;
    }
    api = loaded;
  });
  if (!failure.empty()) throw UpdateError(failure);
  return api;
}

struct EasyDeleter {
  void operator()(CURL* handle) const { Curl().easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { Curl().multi_cleanup(handle); }
};
struct UrlDeleter {
  void operator()(CURLU* handle) const { Curl().url_cleanup(handle); }
};
struct CurlText {
  void operator()(char* text) const { Curl().free(text); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

struct Address {
  std::string scheme;
  bool loopback = false;
};

Address ReadAddress(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(Curl().url());
  if (!handle) throw UpdateError("Cannot read the address " + url);
  if (Curl().url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    throw UpdateError("Not a valid address: " + url);
  }
  const auto part = [&](CURLUPart which) {
    char* text = nullptr;
    if (Curl().url_get(handle.get(), which, &text, 0) != CURLUE_OK || text == nullptr) {
      return std::string();
    }
    std::unique_ptr<char, CurlText> owned(text);
    return std::string(text);
  };
  Address address;
  address.scheme = part(CURLUPART_SCHEME);
  const std::string host = part(CURLUPART_HOST);
  address.loopback = host == "127.0.0.1" || host == "[::1]";
  return address;
}

// What one transfer shares with libcurl's callbacks.
struct Transfer {
  const HttpClient::Sink* sink = nullptr;
  std::uint64_t max_bytes = 0;
  std::uint64_t received = 0;
  bool too_long = false;
  std::exception_ptr sink_error;
};

std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (length > transfer.max_bytes - transfer.received) {
    transfer.too_long = true;
    return 0;  // stops the transfer
  }
  try {
    (*transfer.sink)(std::string_view(data, length));
  } catch (...) {
    transfer.sink_error = std::current_exception();
    return 0;
  }
  transfer.received += length;
  return length;
}

template <typename T>
void Set(CURL* easy, CURLoption option, T value) {
  if (Curl().easy_setopt(easy, option, value) != CURLE_OK) {
    throw UpdateError("The HTTP library refused an option (" + std::to_string(option) + ")");
  }
}

// The address of `url` when it may be fetched; throws UpdateError otherwise.
Address AllowedAddress(const std::string& url) {
  Address address = ReadAddress(url);
  if (address.scheme == "https" || (address.scheme == "http" && address.loopback)) return address;
  throw UpdateError("Refusing to fetch " + url + ": only HTTPS addresses are allowed");
}

}  // namespace

void HttpClient::CheckAddress(const std::string& url) { AllowedAddress(url); }

void HttpClient::Fetch(const std::string& url, std::uint64_t max_bytes,
                       const HttpTimeouts& timeouts, std::stop_token stop, const Sink& sink) {
  const bool https = AllowedAddress(url).scheme == "https";
  if (stop.stop_requested()) throw OperationCanceledError();

  // Declared before the handles that write into them.
  Transfer transfer;
  transfer.sink = &sink;
  transfer.max_bytes = max_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  Easy easy(Curl().easy_init());
  Multi multi(Curl().multi_init());
  if (!easy || !multi) throw UpdateError("Cannot start an HTTP transfer");
  static const std::string user_agent = "Quenmarta/" + Env::Version();

  CURL* handle = easy.get();
  Set(handle, CURLOPT_URL, url.c_str());
  Set(handle, CURLOPT_ERRORBUFFER, error_text);
  Set(handle, CURLOPT_NOSIGNAL, 1L);
  Set(handle, CURLOPT_USERAGENT, user_agent.c_str());
  Set(handle, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
  if (https) {
    Set(handle, CURLOPT_FOLLOWLOCATION, 1L);
    Set(handle, CURLOPT_MAXREDIRS, 5L);
    Set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  } else {
    Set(handle, CURLOPT_FOLLOWLOCATION, 0L);
    Set(handle, CURLOPT_PROXY, "");  // the loopback server is reached directly
  }
  Set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  Set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.Connect.count()));
  Set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.Total.count()));
  Set(handle, CURLOPT_FAILONERROR, 1L);
  Set(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  Set(handle, CURLOPT_WRITEFUNCTION, &OnWrite);
  Set(handle, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));

  if (Curl().multi_add_handle(multi.get(), handle) != CURLM_OK) {
    throw UpdateError("Cannot start an HTTP transfer");
  }
  // Triggering `stop` wakes the wait below at once.
  CURLM* waker = multi.get();
  std::stop_callback wake(stop, [waker] { Curl().multi_wakeup(waker); });
  CURLcode result = CURLE_OK;
  for (int running = 1; running != 0;) {
    if (Curl().multi_perform(multi.get(), &running) != CURLM_OK) {
      Curl().multi_remove_handle(multi.get(), handle);
      throw UpdateError("The HTTP transfer of " + url + " failed");
    }
    if (running == 0) break;
    if (stop.stop_requested()) {
      Curl().multi_remove_handle(multi.get(), handle);
      throw OperationCanceledError();
    }
    Curl().multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  int left = 0;
  while (CURLMsg* message = Curl().multi_info_read(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
      result = message->data.result;
    }
  }
  Curl().multi_remove_handle(multi.get(), handle);

  if (transfer.sink_error) std::rethrow_exception(transfer.sink_error);
  if (transfer.too_long || result == CURLE_FILESIZE_EXCEEDED) {
    throw UpdateError("The response from " + url + " is longer than " + std::to_string(max_bytes) +
                      " bytes");
  }
  long status = 0;
  Curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (result == CURLE_HTTP_RETURNED_ERROR ||
      (result == CURLE_OK && (status < 200 || status > 299))) {
    throw UpdateError("Cannot fetch " + url + ": HTTP status " + std::to_string(status));
  }
  if (result != CURLE_OK) {
    const std::string detail = error_text[0] != '\0' ? error_text : Curl().easy_strerror(result);
    throw UpdateError("Cannot fetch " + url + ": " + detail);
  }
}

std::string HttpClient::Get(const std::string& url, std::size_t max_bytes,
                            const HttpTimeouts& timeouts, std::stop_token stop) {
  std::string body;
  Fetch(url, max_bytes, timeouts, std::move(stop),
        [&body](std::string_view piece) { body.append(piece); });
  return body;
}

}  // namespace quenmarta
