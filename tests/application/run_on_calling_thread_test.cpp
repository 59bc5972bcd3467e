// Tasks::RunOnCallingThread switches the whole process, for good: its test
// has a program of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "application/tasks.h"

namespace quenmarta {
namespace {

TEST(RunOnCallingThreadTest, WorkRunsAtOnceOnTheThreadThatHandsItOver) {
  const auto caller = std::this_thread::get_id();
  // Before the switch, work leaves the thread.
  EXPECT_NE(Tasks::Run([] { return std::this_thread::get_id(); }).get(), caller);

  Tasks::RunOnCallingThread();
  std::vector<std::thread::id> ran_on;
  auto outer = Tasks::Run([&] {
    ran_on.push_back(std::this_thread::get_id());
    // Work handed over from inside work, and waited for there.
    return Tasks::Long::RunAsync([&] {
             ran_on.push_back(std::this_thread::get_id());
             return 7;
           }).get() +
           1;
  });
  EXPECT_TRUE(Tasks::IsReady(outer));
  EXPECT_EQ(outer.get(), 8);
  EXPECT_THAT(ran_on, ::testing::ElementsAre(caller, caller));
  bool posted = false;
  Tasks::Post([&] { posted = true; });
  EXPECT_TRUE(posted);
}

}  // namespace
}  // namespace quenmarta
