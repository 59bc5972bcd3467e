// Request/reply round trips through the native-messaging host over a pair of
// pipes, with a launch-request subscriber that does nothing.
//
//   Pipelined: a writer thread keeps sending framed requests while the
//   benchmark reads the framed replies, as an extension that does not wait
//   for each answer would.
//   Lockstep: one request, then its reply, then the next request: the
//   latency of a single round trip.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "application/event_service.h"
#include "application/native_messaging.h"

namespace quenmarta {
namespace {

std::string Frame(std::string_view json) {
  const auto length = static_cast<std::int32_t>(json.size());
  std::string frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  return frame + std::string(json);
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) throw std::runtime_error("write failed");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// False at the end of the input.
bool ReadExactly(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n == 0) return false;
    if (n < 0) throw std::runtime_error("read failed");
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one framed reply into `reply`; false at the end of the stream.
bool ReadReply(int fd, std::string& reply) {
  std::int32_t length = 0;
  if (!ReadExactly(fd, reinterpret_cast<char*>(&length), sizeof length)) return false;
  if (length < 0) throw std::runtime_error("bad reply length");
  reply.resize(static_cast<std::size_t>(length));
  if (!ReadExactly(fd, reply.data(), reply.size())) throw std::runtime_error("cut reply");
  return true;
}

const std::string kExpectedReply = R"({"Ok":true,"Url":"https://example.org/path?q=1\u0026r=2"})";

// The host serving one pipe pair on the worker pool.
class Conversation {
 public:
  Conversation() {
    std::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    to_host_ = in[1];
    from_host_ = out[0];
    // Production logs at Information level; the sink drops what it gets.
    auto logger = std::make_shared<spdlog::logger>("NativeMessageService",
                                                   std::make_shared<spdlog::sinks::null_sink_mt>());
    logger->set_level(spdlog::level::info);
    subscription_ = events_->Subscribe<LaunchRequestEvent::FromBrowser>(
        [](const LaunchRequestEvent::FromBrowser&) {});
    NativeHostIdentity identity{"/usr/bin/quenmarta",
                                "/nonexistent",
                                "/nonexistent",
                                "abcdefghijklmnopabcdefghijklmnop",
                                "quenmarta@bench.invalid",
                                Platform::Linux,
                                ""};
    service_ = std::make_unique<NativeMessageService>(events_, logger, identity, in[0], out[1]);
    run_ = service_->RunAsync();
  }

  // Ends the input, reads what is left and waits for the host to finish.
  ~Conversation() {
    CloseInput();
    std::string reply;
    while (ReadReply(from_host_, reply)) {
    }
    run_.get();
    ::close(from_host_);
  }

  void CloseInput() {
    if (to_host_ >= 0) ::close(to_host_);
    to_host_ = -1;
  }

  int to_host() const { return to_host_; }
  int from_host() const { return from_host_; }

 private:
  std::shared_ptr<EventService> events_ = std::make_shared<EventService>();
  Subscriber subscription_;
  std::unique_ptr<NativeMessageService> service_;
  std::future<void> run_;
  int to_host_ = -1;
  int from_host_ = -1;
};

const std::string kRequest = Frame(R"({"Url":"https://example.org/path?q=1&r=2"})");

void BM_RoundTripsPipelined(benchmark::State& state) {
  Conversation conversation;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // Sixteen requests per write keep the writer ahead of the host.
    std::string batch;
    for (int i = 0; i < 16; ++i) batch += kRequest;
    while (!stop.load(std::memory_order_relaxed)) WriteAll(conversation.to_host(), batch);
    conversation.CloseInput();
  });
  std::string reply;
  for (auto _ : state) {
    if (!ReadReply(conversation.from_host(), reply)) {
      state.SkipWithError("the host ended early");
      break;
    }
    benchmark::DoNotOptimize(reply.data());
  }
  if (reply != kExpectedReply) state.SkipWithError(("unexpected reply: " + reply).c_str());
  stop = true;
  // The writer may be blocked on a full pipe; reading the rest frees it, and
  // the host ends the reply stream once the writer has closed its input.
  std::thread drain([&] {
    std::string rest;
    while (ReadReply(conversation.from_host(), rest)) {
    }
  });
  writer.join();
  drain.join();
  state.counters["round_trips_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripsPipelined)->UseRealTime()->MinTime(2.0);

void BM_RoundTripsLockstep(benchmark::State& state) {
  Conversation conversation;
  std::string reply;
  for (auto _ : state) {
    WriteAll(conversation.to_host(), kRequest);
    if (!ReadReply(conversation.from_host(), reply)) {
      state.SkipWithError("the host ended early");
      break;
    }
    benchmark::DoNotOptimize(reply.data());
  }
  if (reply != kExpectedReply) state.SkipWithError(("unexpected reply: " + reply).c_str());
  state.counters["round_trips_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripsLockstep)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace quenmarta

BENCHMARK_MAIN();
