#include "application/effect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "application/sync_helpers.h"
#include "application/tasks.h"

namespace quenmarta {
namespace {

using test_support::CompletesInTime;
using test_support::IsReadyNow;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// An exception that does not derive from std::exception.
struct PlainError {
  int code;
};

// What the error callback saw: the message of a std::exception, or
// "PlainError <code>", or "other".
std::string Seen(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const PlainError& e) {
    return "PlainError " + std::to_string(e.code);
  } catch (...) {
    return "other";
  }
}

struct ThrowCase {
  std::string name;
  std::function<void()> raise;
  std::string seen;
};

std::vector<ThrowCase> ThrowCases() {
  return {
      {"std::runtime_error", [] { throw std::runtime_error("broken"); }, "broken"},
      {"std::logic_error", [] { throw std::logic_error("illogical"); }, "illogical"},
      {"non-std class", [] { throw PlainError{7}; }, "PlainError 7"},
      {"int", [] { throw 42; }, "other"},
  };
}

// Action form.

TEST(EffectTryActionTest, ReturnsTrueAndLeavesTheCallbackAlone) {
  bool ran = false;
  int callbacks = 0;
  EXPECT_TRUE(Effect::Try([&] { ran = true; }, [&](std::exception_ptr) { ++callbacks; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(callbacks, 0);
  EXPECT_TRUE(Effect::Try([] {}));
}

TEST(EffectTryActionTest, CatchesEveryKindOfException) {
  for (const ThrowCase& c : ThrowCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Effect::Try(c.raise));

    std::vector<std::string> seen;
    EXPECT_FALSE(
        Effect::Try(c.raise, [&](std::exception_ptr error) { seen.push_back(Seen(error)); }));
    EXPECT_EQ(seen, std::vector<std::string>{c.seen});
  }
}

TEST(EffectTryActionTest, ExceptionOfTheCallbackReachesTheCaller) {
  EXPECT_THAT(
      [] {
        Effect::Try([] { throw std::runtime_error("first"); },
                    [](std::exception_ptr) { throw std::logic_error("callback failed"); });
      },
      ThrowsMessage<std::logic_error>(StrEq("callback failed")));
}

// Asynchronous action form.

TEST(EffectTryAsyncActionTest, TrueOnceTheTaskHasCompleted) {
  int callbacks = 0;
  auto count = [&](std::exception_ptr) { ++callbacks; };

  auto at_once = Effect::Try([] { return Tasks::Completed(); }, count);
  ASSERT_TRUE(CompletesInTime(at_once));
  EXPECT_TRUE(at_once.get());

  std::promise<void> work;
  auto later = Effect::Try([&] { return work.get_future(); }, count);
  EXPECT_FALSE(IsReadyNow(later)) << "completed before the task did";
  work.set_value();
  ASSERT_TRUE(CompletesInTime(later));
  EXPECT_TRUE(later.get());
  EXPECT_EQ(callbacks, 0);
}

TEST(EffectTryAsyncActionTest, FalseWithTheCallbackForEveryWayOfFailing) {
  for (const ThrowCase& c : ThrowCases()) {
    SCOPED_TRACE(c.name);
    // Thrown before a task exists, carried by a completed task, and carried
    // by a task that fails later.
    std::vector<std::string> seen;
    auto record = [&](std::exception_ptr error) { seen.push_back(Seen(error)); };

    auto thrown = Effect::Try(
        [&]() -> std::future<void> {
          c.raise();
          return Tasks::Completed();
        },
        record);
    ASSERT_TRUE(CompletesInTime(thrown));
    EXPECT_FALSE(thrown.get());

    auto failed = Effect::Try([&] { return Tasks::Run(c.raise); }, record);
    ASSERT_TRUE(CompletesInTime(failed));
    EXPECT_FALSE(failed.get());

    std::promise<void> work;
    auto failing_later = Effect::Try([&] { return work.get_future(); }, record);
    EXPECT_FALSE(IsReadyNow(failing_later));
    try {
      c.raise();
    } catch (...) {
      work.set_exception(std::current_exception());
    }
    ASSERT_TRUE(CompletesInTime(failing_later));
    EXPECT_FALSE(failing_later.get());

    EXPECT_EQ(seen, std::vector<std::string>(3, c.seen));
  }
}

TEST(EffectTryAsyncActionTest, ExceptionOfTheCallbackFailsTheReturnedTask) {
  auto failing_callback = [](std::exception_ptr) { throw std::logic_error("callback failed"); };

  auto thrown = Effect::Try([]() -> std::future<void> { throw std::runtime_error("at once"); },
                            failing_callback);
  ASSERT_TRUE(CompletesInTime(thrown));
  EXPECT_THAT([&] { thrown.get(); }, ThrowsMessage<std::logic_error>(StrEq("callback failed")));

  std::promise<void> work;
  auto later = Effect::Try([&] { return work.get_future(); }, failing_callback);
  work.set_exception(std::make_exception_ptr(std::runtime_error("later")));
  ASSERT_TRUE(CompletesInTime(later));
  EXPECT_THAT([&] { later.get(); }, ThrowsMessage<std::logic_error>(StrEq("callback failed")));
}

// Function form.

TEST(EffectTryFunctionTest, ReturnsTheResultOrExactlyTheFallback) {
  EXPECT_EQ(Effect::Try([] { return 5; }, -1), 5);
  EXPECT_EQ(Effect::Try([] { return std::string("value"); }, std::string("fallback")), "value");
  for (const ThrowCase& c : ThrowCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Effect::Try(
                  [&]() -> std::string {
                    c.raise();
                    return "value";
                  },
                  std::string("fallback")),
              "fallback");
    EXPECT_EQ(Effect::Try(
                  [&] {
                    c.raise();
                    return 5;
                  },
                  -1),
              -1);
  }
}

// Asynchronous function form.

TEST(EffectTryAsyncFunctionTest, CarriesTheResult) {
  auto at_once =
      Effect::Try([] { return Tasks::FromResult(std::string("value")); }, std::string("fallback"));
  ASSERT_TRUE(CompletesInTime(at_once));
  EXPECT_EQ(at_once.get(), "value");

  std::promise<int> work;
  auto later = Effect::Try([&] { return work.get_future(); }, -1);
  EXPECT_FALSE(IsReadyNow(later));
  work.set_value(12);
  ASSERT_TRUE(CompletesInTime(later));
  EXPECT_EQ(later.get(), 12);
}

TEST(EffectTryAsyncFunctionTest, CarriesTheFallbackForEveryWayOfFailing) {
  for (const ThrowCase& c : ThrowCases()) {
    SCOPED_TRACE(c.name);
    auto thrown = Effect::Try(
        [&]() -> std::future<std::string> {
          c.raise();
          return Tasks::FromResult(std::string("value"));
        },
        std::string("fallback"));
    ASSERT_TRUE(CompletesInTime(thrown));
    EXPECT_EQ(thrown.get(), "fallback");

    auto failed = Effect::Try(
        [&] {
          return Tasks::Run([&]() -> std::string {
            c.raise();
            return "value";
          });
        },
        std::string("fallback"));
    ASSERT_TRUE(CompletesInTime(failed));
    EXPECT_EQ(failed.get(), "fallback");

    std::promise<int> work;
    auto failing_later = Effect::Try([&] { return work.get_future(); }, -1);
    try {
      c.raise();
    } catch (...) {
      work.set_exception(std::current_exception());
    }
    ASSERT_TRUE(CompletesInTime(failing_later));
    EXPECT_EQ(failing_later.get(), -1);
  }
}

TEST(DescribeTest, GivesTheMessageOfAnyException) {
  EXPECT_EQ(Describe(std::make_exception_ptr(std::runtime_error("broken"))), "broken");
  EXPECT_EQ(Describe(std::make_exception_ptr(PlainError{1})), "unknown error");
  EXPECT_EQ(Describe(nullptr), "");
}

}  // namespace
}  // namespace quenmarta
