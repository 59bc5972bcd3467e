#include "host/update/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>

#include "host/update/update_errors.h"
#include "infrastructure/system/proc.h"
#include "infrastructure/temp_folder.h"
#include "test_http_server.h"

namespace quenmarta {
namespace {

using namespace std::chrono_literals;
using update_testing::Response;
using update_testing::TestHttpServer;

const HttpTimeouts kQuick{2s, 5s};

// The message of the UpdateError `fetch` throws; "" when it throws none.
template <typename F>
std::string ErrorOf(F&& fetch) {
  try {
    fetch();
  } catch (const UpdateError& error) {
    return error.what();
  }
  return "";
}

class HttpAddressTest : public ::testing::TestWithParam<std::pair<std::string, bool>> {};

TEST_P(HttpAddressTest, AllowsHttpsAndPlainHttpOnlyToLoopback) {
  const auto& [url, allowed] = GetParam();
  if (allowed) {
    EXPECT_NO_THROW(HttpClient::CheckAddress(url)) << url;
  } else {
    EXPECT_THROW(HttpClient::CheckAddress(url), UpdateError) << url;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, HttpAddressTest,
    ::testing::Values(std::pair{"https://updates.quenmarta.invalid/releases/linux-x64", true},
                      std::pair{"http://127.0.0.1:8080/feed/releases.json", true},
                      std::pair{"http://[::1]:8080/feed", true},
                      std::pair{"http://updates.quenmarta.invalid/feed", false},
                      std::pair{"http://localhost:8080/feed", false},
                      std::pair{"http://127.0.0.2/feed", false},
                      std::pair{"ftp://127.0.0.1/feed", false},
                      std::pair{"file:///etc/passwd", false}, std::pair{"not an address", false},
                      std::pair{"", false}));

TEST(HttpClientTest, GetsTheBody) {
  TestHttpServer server;
  server.Serve("/a", Response::Ok("hello"));
  EXPECT_EQ(HttpClient::Get(server.Url("/a"), 100, kQuick, {}), "hello");
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"/a"});
}

TEST(HttpClientTest, StreamsTheBodyToTheSink) {
  TestHttpServer server;
  const std::string body(300 * 1024, 'x');
  server.Serve("/big", Response::Ok(body));
  std::size_t total = 0;
  HttpClient::Fetch(server.Url("/big"), body.size(), kQuick, {},
                    [&](std::string_view piece) { total += piece.size(); });
  EXPECT_EQ(total, body.size());
}

struct FailureCase {
  std::string name;
  Response response;
  std::string message;
  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }
};

class HttpFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(HttpFailureTest, IsAnUpdateErrorThatSaysWhy) {
  TestHttpServer server;
  server.Serve("/x", GetParam().response);
  const std::string message = ErrorOf([&] { HttpClient::Get(server.Url("/x"), 10, kQuick, {}); });
  EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Responses, HttpFailureTest,
    ::testing::Values(
        FailureCase{"NotFound", Response::WithStatus(404, "gone"), "HTTP status 404"},
        FailureCase{"ServerError", Response::WithStatus(500), "HTTP status 500"},
        // Plain HTTP to loopback follows no redirect at all.
        FailureCase{"Redirect", Response::Redirect("http://127.0.0.1:1/other"), "HTTP status 302"},
        FailureCase{"LongerThanDeclaredBound", Response::Ok(std::string(11, 'x')),
                    "longer than 10 bytes"},
        FailureCase{"LongerWithoutLength", Response::Ok(std::string(5000, 'x')).WithoutLength(),
                    "longer than 10 bytes"}),
    [](const auto& test) { return test.param.name; });

TEST(HttpClientTest, ABodyOfExactlyTheBoundIsRead) {
  TestHttpServer server;
  server.Serve("/x", Response::Ok(std::string(10, 'x')).WithoutLength());
  EXPECT_EQ(HttpClient::Get(server.Url("/x"), 10, kQuick, {}).size(), 10u);
}

TEST(HttpClientTest, NothingListeningIsAnError) {
  std::string url;
  {
    TestHttpServer closed;
    url = closed.Url("/x");
  }
  EXPECT_NE(ErrorOf([&] { HttpClient::Get(url, 10, kQuick, {}); }), "");
}

TEST(HttpClientTest, AServerThatNeverAnswersEndsWithTheTotalTimeout) {
  TestHttpServer server;
  server.Serve("/hang", Response::Hang());
  const auto start = std::chrono::steady_clock::now();
  const std::string message = ErrorOf([&] {
    HttpClient::Get(server.Url("/hang"), 10, HttpTimeouts{2s, 300ms}, {});
  });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_NE(message.find("timed out"), std::string::npos) << message;
  EXPECT_GE(elapsed, 250ms);
  EXPECT_LT(elapsed, 3s);
}

TEST(HttpClientTest, StoppingEndsAWaitingTransferAtOnce) {
  TestHttpServer server;
  server.Serve("/hang", Response::Hang());
  std::stop_source stop;
  auto fetch = std::async(std::launch::async, [&] {
    HttpClient::Get(server.Url("/hang"), 10, HttpTimeouts{2s, 60s}, stop.get_token());
  });
  ASSERT_TRUE(server.WaitForRequests("/hang", 1));
  const auto start = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_EQ(fetch.wait_for(5s), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  EXPECT_THROW(fetch.get(), OperationCanceledError);
}

TEST(HttpClientTest, AStoppedTokenSendsNoRequest) {
  TestHttpServer server;
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(HttpClient::Get(server.Url("/a"), 10, kQuick, stop.get_token()),
               OperationCanceledError);
  EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpClientTest, AnErrorOfTheSinkStopsTheTransfer) {
  TestHttpServer server;
  server.Serve("/a", Response::Ok("hello"));
  EXPECT_THROW(HttpClient::Fetch(server.Url("/a"), 100, kQuick, {},
                                 [](std::string_view) { throw std::runtime_error("disk full"); }),
               std::runtime_error);
}

// A TLS server on 127.0.0.1 with a self-signed certificate for that address
// (openssl s_server), answering every request with a status page.
class SelfSignedTlsServer {
 public:
  explicit SelfSignedTlsServer(const testing::TempFolder& folder) {
    const std::string key = folder.PathOf("key.pem");
    const std::string certificate = folder.PathOf("certificate.pem");
    made_ = Proc::Run("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                       certificate, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"},
                      true, false)
                .Success;
    if (!made_) return;
    {
      asio::io_context io;
      asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
      port_ = probe.local_endpoint().port();
    }
    server_ = std::make_unique<ChildProcess>(
        "openssl",
        std::vector<std::string>{"s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
                                 "-cert", certificate, "-key", key, "-www", "-quiet"},
        true);
    server_->Start();
  }
  ~SelfSignedTlsServer() {
    if (!server_) return;
    ::kill(server_->Handle(), SIGTERM);
    server_->WaitForExit();
  }

  // Whether the server accepts connections (within a few seconds).
  bool Ready() const {
    if (!server_) return false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      asio::io_context io;
      asio::ip::tcp::socket socket(io);
      asio::error_code error;
      socket.connect({asio::ip::make_address("127.0.0.1"), port_}, error);
      if (!error) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  bool Made() const { return made_; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  bool made_ = false;
  unsigned short port_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

TEST(HttpClientTest, RefusesAServerWhoseCertificateIsNotTrusted) {
  testing::TempFolder folder;
  SelfSignedTlsServer server(folder);
  if (!server.Made()) GTEST_SKIP() << "the openssl program cannot make a certificate here";
  ASSERT_TRUE(server.Ready());
  // The refusal comes from the handshake: allow a slow server that long.
  const std::string message = ErrorOf([&] {
    HttpClient::Get(server.Url(), 100000, HttpTimeouts{20s, 20s}, {});
  });
  EXPECT_NE(message.find("certificate"), std::string::npos) << message;
}

}  // namespace
}  // namespace quenmarta
