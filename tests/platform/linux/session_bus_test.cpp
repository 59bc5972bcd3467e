#include "platform/linux/session_bus.h"

#include <gtest/gtest.h>

#include "linux_test_support.h"

namespace quenmarta {
namespace {

using linux_testing::SilentUnixSocket;
using quenmarta::testing::TempFolder;

TEST(SessionBusTest, TheVariableWins) {
  EXPECT_EQ(SessionBus::AddressFrom("unix:path=/x/bus", "/run/user/1"), "unix:path=/x/bus");
}

TEST(SessionBusTest, WithoutTheVariableNeedsASocketInTheRuntimeFolder) {
  TempFolder folder;
  EXPECT_EQ(SessionBus::AddressFrom(nullptr, folder.path().c_str()), std::nullopt);
  EXPECT_EQ(SessionBus::AddressFrom("", "relative/folder"), std::nullopt);
  EXPECT_EQ(SessionBus::AddressFrom(nullptr, nullptr), std::nullopt);
  // A regular file named "bus" is no socket.
  folder.Write("bus", "");
  EXPECT_EQ(SessionBus::AddressFrom(nullptr, folder.path().c_str()), std::nullopt);
}

TEST(SessionBusTest, BuildsTheAddressOfARuntimeFolderSocket) {
  TempFolder folder;
  const std::string runtime = folder.PathOf("run time");
  std::filesystem::create_directories(runtime);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = runtime + "/bus";
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  const auto found = SessionBus::AddressFrom(nullptr, runtime.c_str());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, "unix:path=" + SessionBus::EscapeValue(path));
  EXPECT_NE(found->find("run%20time/bus"), std::string::npos);
  std::string reason;
  EXPECT_TRUE(SessionBus::Reachable(*found, reason)) << reason;
  close(fd);
}

TEST(SessionBusTest, EscapesAndUnescapesAddressValues) {
  EXPECT_EQ(SessionBus::EscapeValue("/tmp/a b,c=d;e"), "/tmp/a%20b%2cc%3dd%3be");
  EXPECT_EQ(SessionBus::UnescapeValue("/tmp/a%20b%2Cc"), "/tmp/a b,c");
  EXPECT_EQ(SessionBus::UnescapeValue("/tmp/a%2"), std::nullopt);
  EXPECT_EQ(SessionBus::UnescapeValue("/tmp/a%zz"), std::nullopt);
}

TEST(SessionBusTest, AListeningSocketIsReachable) {
  SilentUnixSocket socket;
  std::string reason;
  EXPECT_TRUE(SessionBus::Reachable(socket.address(), reason)) << reason;
  EXPECT_TRUE(SessionBus::Reachable(socket.address() + ",guid=0123456789abcdef", reason));
}

TEST(SessionBusTest, AMissingSocketIsNotReachable) {
  std::string reason;
  EXPECT_FALSE(SessionBus::Reachable("unix:path=/nonexistent/quenmarta/bus", reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(SessionBus::Reachable("unix:abstract=/quenmarta/nobody/listens/here", reason));
  EXPECT_FALSE(SessionBus::Reachable("", reason));
  EXPECT_FALSE(SessionBus::Reachable("garbage", reason));
}

TEST(SessionBusTest, AnyReachableEntryOfAListCounts) {
  SilentUnixSocket socket;
  std::string reason;
  EXPECT_TRUE(
      SessionBus::Reachable("unix:path=/nonexistent/quenmarta/bus;" + socket.address(), reason));
}

TEST(SessionBusTest, OtherTransportsAreLeftToTheExchangeTimeout) {
  std::string reason;
  EXPECT_TRUE(SessionBus::Reachable("tcp:host=127.0.0.1,port=1", reason));
  EXPECT_TRUE(SessionBus::Reachable("unix:runtime=yes", reason));
}

}  // namespace
}  // namespace quenmarta
