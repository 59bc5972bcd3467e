#include "core/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace quenmarta {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Both ends of a new pipe, each owned.
std::pair<UniqueFd, UniqueFd> Pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

TEST(UniqueFdTest, ClosesOnceWhenItGoesAwayOrIsReset) {
  int read_end = -1;
  int write_end = -1;
  {
    auto [reader, writer] = Pipe();
    read_end = reader.Get();
    write_end = writer.Get();
    EXPECT_TRUE(reader.IsOpen());
    reader.Reset(writer.Release());
    EXPECT_FALSE(writer);
    EXPECT_EQ(writer.Get(), -1);
    EXPECT_FALSE(IsOpen(read_end));
    EXPECT_EQ(reader.Get(), write_end);
    EXPECT_TRUE(IsOpen(write_end));
  }
  EXPECT_FALSE(IsOpen(write_end));
}

TEST(UniqueFdTest, MovesHandTheDescriptorOnAndAssignmentClosesTheOldOne) {
  auto [first, second] = Pipe();
  const int first_fd = first.Get();
  const int second_fd = second.Get();

  UniqueFd moved(std::move(first));
  EXPECT_EQ(moved.Get(), first_fd);
  EXPECT_FALSE(first.IsOpen());  // NOLINT(bugprone-use-after-move)

  moved = std::move(second);
  EXPECT_EQ(moved.Get(), second_fd);
  EXPECT_FALSE(IsOpen(first_fd));
  EXPECT_TRUE(IsOpen(second_fd));

  UniqueFd& same = moved;
  moved = std::move(same);
  EXPECT_TRUE(IsOpen(second_fd));
}

TEST(UniqueFdTest, ReleaseLeavesTheDescriptorOpenForTheCaller) {
  int released = -1;
  {
    auto [reader, writer] = Pipe();
    released = reader.Release();
  }
  EXPECT_TRUE(IsOpen(released));
  ::close(released);
}

TEST(UniqueFdTest, CloseReportsTheErrorAndForgetsTheDescriptor) {
  auto [reader, writer] = Pipe();
  const int fd = reader.Get();
  EXPECT_TRUE(reader.Close());
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_TRUE(reader.Close());  // nothing held

  // A number that is no open descriptor: close fails with EBADF.
  UniqueFd stale(fd);
  errno = 0;
  EXPECT_FALSE(stale.Close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale.IsOpen());
}

std::atomic<int> alarms{0};
void CountAlarm(int) { alarms.fetch_add(1, std::memory_order_relaxed); }

// Signals that interrupt a blocking write either make it return early with
// part of the bytes written or fail with EINTR; WriteAll carries on in both
// cases and the reader gets every byte in order.
TEST(WriteAllTest, WritesEverythingThroughShortWritesAndInterruptions) {
  std::string data(8 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) >> 7);

  // The reader thread starts with SIGALRM blocked, so that the alarms land
  // in the writing thread.
  sigset_t alarm_only;
  sigemptyset(&alarm_only);
  sigaddset(&alarm_only, SIGALRM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr), 0);
  auto [reader, writer] = Pipe();
  std::string received;
  std::thread reading([&, fd = reader.Get()] {
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  ASSERT_EQ(::pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr), 0);

  struct sigaction action {};
  action.sa_handler = CountAlarm;  // no SA_RESTART: writes are interrupted
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  const itimerval every_millisecond{{0, 1000}, {0, 1000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every_millisecond, nullptr), 0);

  const bool written = WriteAll(writer.Get(), data);
  const int error = errno;

  const itimerval stop{};
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  writer.Reset();
  reading.join();

  EXPECT_TRUE(written) << std::strerror(error);
  EXPECT_GT(alarms.load(), 0);
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

TEST(WriteAllTest, AFailedWriteReturnsFalseWithErrno) {
  const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  errno = 0;
  EXPECT_FALSE(WriteAll(full.Get(), "x"));
  EXPECT_EQ(errno, ENOSPC);

  auto [reader, writer] = Pipe();
  errno = 0;
  EXPECT_FALSE(WriteAll(reader.Get(), "x"));  // the read end
  EXPECT_EQ(errno, EBADF);

  EXPECT_TRUE(WriteAll(writer.Get(), ""));
}

}  // namespace
}  // namespace quenmarta
