#pragma once

#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quenmarta::update_testing {

// What the server answers for one path.
struct Response {
  int Status = 200;
  std::string Body;
  // Read the request and then say nothing, keeping the connection open.
  bool NeverAnswer = false;
  // Leave out Content-Length: the body ends when the connection closes.
  bool OmitLength = false;
  // A Location header (for redirects).
  std::string Location;

  static Response Ok(std::string body) { return WithStatus(200, std::move(body)); }
  static Response WithStatus(int status, std::string body = "") {
    Response response;
    response.Status = status;
    response.Body = std::move(body);
    return response;
  }
  static Response Hang() {
    Response response;
    response.NeverAnswer = true;
    return response;
  }
  static Response Redirect(std::string location) {
    Response response = WithStatus(302);
    response.Location = std::move(location);
    return response;
  }
  Response WithoutLength() const {
    Response response = *this;
    response.OmitLength = true;
    return response;
  }
};

// A small HTTP/1.1 server on 127.0.0.1 and a free port, answering GET
// requests from a table of paths (404 for any other path), one request per
// connection. It runs on a thread of its own until it goes away.
class TestHttpServer {
 public:
  TestHttpServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    Accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TestHttpServer() {
    io_.stop();
    thread_.join();
  }
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  void Serve(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
  }

  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }

  // The paths requested so far, in order.
  std::vector<std::string> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t CountRequests(const std::string& path) const {
    std::size_t count = 0;
    for (const std::string& requested : Requests()) count += requested == path;
    return count;
  }

  // Waits until `path` was requested `count` times; false after `patience`.
  bool WaitForRequests(const std::string& path, std::size_t count,
                       std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (CountRequests(path) < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  using Socket = asio::ip::tcp::socket;

  struct Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}
    Socket socket;
    asio::streambuf request;
    std::string response;
  };

  void Accept() {
    auto connection = std::make_shared<Connection>(io_);
    acceptor_.async_accept(connection->socket, [this, connection](const asio::error_code& error) {
      if (error) return;
      Read(connection);
      Accept();
    });
  }

  void Read(const std::shared_ptr<Connection>& connection) {
    asio::async_read_until(connection->socket, connection->request, "\r\n\r\n",
                           [this, connection](const asio::error_code& error, std::size_t) {
                             if (!error) Answer(connection);
                           });
  }

  void Answer(const std::shared_ptr<Connection>& connection) {
    std::istream lines(&connection->request);
    std::string method, path;
    lines >> method >> path;
    Response response = Response::WithStatus(404, "not found");
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      if (const auto found = routes_.find(path); found != routes_.end()) response = found->second;
      if (response.NeverAnswer) {
        held_.push_back(connection);
        return;
      }
    }
    std::string& text = connection->response;
    text = "HTTP/1.1 " + std::to_string(response.Status) + " " + Reason(response.Status) + "\r\n";
    text += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!response.OmitLength)
      text += "Content-Length: " + std::to_string(response.Body.size()) + "\r\n";
    if (!response.Location.empty()) text += "Location: " + response.Location + "\r\n";
    text += "\r\n" + response.Body;
    asio::async_write(connection->socket, asio::buffer(text),
                      [connection](const asio::error_code&, std::size_t) {
                        asio::error_code ignored;
                        connection->socket.shutdown(Socket::shutdown_both, ignored);
                        connection->socket.close(ignored);
                      });
  }

  static std::string Reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 302:
        return "Found";
      case 404:
        return "Not Found";
      default:
        return "Status";
    }
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Response> routes_;
  std::vector<std::string> requests_;
  // Connections that are never answered stay open until the server goes.
  std::vector<std::shared_ptr<Connection>> held_;
};

}  // namespace quenmarta::update_testing
