#include "application/enumerable_extensions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/sync_helpers.h"
#include "application/tasks.h"

namespace quenmarta {
namespace {

using test_support::CompletesInTime;
using test_support::IsReadyNow;
using test_support::Rendezvous;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// EnumerableExtensions::SelectAsync

TEST(SelectAsyncTest, StartsEveryOperationBeforeAwaitingAny) {
  // Every operation waits until all have started: they can only all succeed
  // when they run at the same time.
  const std::vector<int> source = {1, 2, 3, 4};
  Rendezvous all_started(source.size());
  auto results = EnumerableExtensions::SelectAsync(source, [&](int value) {
    return Tasks::Run(
        [&all_started, value] { return all_started.ArriveAndWait() ? value : -value; });
  });
  ASSERT_TRUE(CompletesInTime(results));
  EXPECT_THAT(results.get(), ElementsAre(1, 2, 3, 4));
}

TEST(SelectAsyncTest, MapsEveryElementBeforeReturning) {
  std::array<std::promise<int>, 3> pending;
  int started = 0;
  auto results = EnumerableExtensions::SelectAsync(std::vector<int>{0, 1, 2}, [&](int index) {
    ++started;
    return pending[index].get_future();
  });
  EXPECT_EQ(started, 3);
  EXPECT_FALSE(IsReadyNow(results));
  for (int i = 0; i < 3; ++i) pending[i].set_value(i * 10);
  ASSERT_TRUE(CompletesInTime(results));
  EXPECT_THAT(results.get(), ElementsAre(0, 10, 20));
}

TEST(SelectAsyncTest, KeepsSourceOrderWhateverTheCompletionOrder) {
  std::array<std::promise<std::string>, 3> pending;
  const std::list<int> source = {0, 1, 2};
  auto results = EnumerableExtensions::SelectAsync(
      source, [&](int index) { return pending[index].get_future(); });
  pending[2].set_value("c");
  pending[0].set_value("a");
  EXPECT_FALSE(IsReadyNow(results)) << "completed while one operation was pending";
  pending[1].set_value("b");
  ASSERT_TRUE(CompletesInTime(results));
  EXPECT_THAT(results.get(), ElementsAre("a", "b", "c"));
}

TEST(SelectAsyncTest, EmptySourceGivesNoResults) {
  auto results = EnumerableExtensions::SelectAsync(
      std::vector<int>{}, [](int value) { return Tasks::FromResult(value); });
  ASSERT_TRUE(CompletesInTime(results));
  EXPECT_THAT(results.get(), IsEmpty());
}

TEST(SelectAsyncTest, FailsWithTheFirstErrorInSourceOrder) {
  std::array<std::promise<int>, 3> pending;
  auto results = EnumerableExtensions::SelectAsync(
      std::vector<int>{0, 1, 2}, [&](int index) { return pending[index].get_future(); });
  pending[2].set_exception(std::make_exception_ptr(std::runtime_error("third")));
  pending[1].set_exception(std::make_exception_ptr(std::runtime_error("second")));
  pending[0].set_value(0);
  ASSERT_TRUE(CompletesInTime(results));
  EXPECT_THAT([&] { results.get(); }, ThrowsMessage<std::runtime_error>(StrEq("second")));
}

// MapperExtensions::MapAsync

TEST(MapAsyncTest, MapsEveryElementInOrder) {
  auto mapped = MapperExtensions::MapAsync(Tasks::FromResult(std::vector<int>{3, 1, 2}),
                                           [](int value) { return std::to_string(value * 2); });
  ASSERT_TRUE(CompletesInTime(mapped));
  EXPECT_THAT(mapped.get(), ElementsAre("6", "2", "4"));
}

TEST(MapAsyncTest, WaitsForTheSequence) {
  std::promise<std::vector<std::string>> sequence;
  std::atomic<int> calls = 0;
  auto mapped = MapperExtensions::MapAsync(sequence.get_future(), [&](const std::string& text) {
    ++calls;
    return text.size();
  });
  EXPECT_FALSE(IsReadyNow(mapped));
  EXPECT_EQ(calls, 0);
  sequence.set_value({"a", "bbb", ""});
  ASSERT_TRUE(CompletesInTime(mapped));
  EXPECT_THAT(mapped.get(), ElementsAre(1u, 3u, 0u));
  EXPECT_EQ(calls, 3);
}

TEST(MapAsyncTest, CarriesErrorsOfTheSequenceAndOfTheMap) {
  auto failed_sequence = MapperExtensions::MapAsync(
      Tasks::FromException<std::vector<int>>(std::make_exception_ptr(std::runtime_error("query"))),
      [](int value) { return value; });
  ASSERT_TRUE(CompletesInTime(failed_sequence));
  EXPECT_THAT([&] { failed_sequence.get(); }, ThrowsMessage<std::runtime_error>(StrEq("query")));

  auto failed_map =
      MapperExtensions::MapAsync(Tasks::FromResult(std::vector<int>{1, 2}), [](int value) -> int {
        if (value == 2) throw std::invalid_argument("row");
        return value;
      });
  ASSERT_TRUE(CompletesInTime(failed_map));
  EXPECT_THAT([&] { failed_map.get(); }, ThrowsMessage<std::invalid_argument>(StrEq("row")));
}

}  // namespace
}  // namespace quenmarta
