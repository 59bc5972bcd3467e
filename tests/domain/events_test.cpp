/*
 * Tests the domain events: the record-style text from ToString, Equals across event types and
 * members, the == operators on concrete records, LaunchMatch equality, DbEvent::Ready expiry after
 * kLifetime, and its shared Instance. Entity members compare by pointer identity, so the factories
 * below build fresh objects and Objects() keeps shared ones, letting tables say "same object"
 * versus "lookalike twin". Tables store factories rather than events, so every test run builds its
 * own event objects.
 */
#include "domain/events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace quenmarta {
namespace {

using namespace std::chrono;

// Each call makes a new Browser, so two calls give objects with the same members but different
// addresses, which the twin cases rely on.
BrowserPtr MakeBrowser() {
  return std::make_shared<Browser>("Firefox", BrowserType::Firefox, "/usr/bin/firefox");
}
ProfilePtr MakeProfile() { return std::make_shared<Profile>("default", "Default", "id"); }
// The constructor arguments only need to be valid here. The tests read a rule only through its
// identity and its type name in text.
RulePtr MakeRule() {
  return std::make_shared<Rule>(1, 5, "*.example.com", PatternType::Glob, RuleType::Url, "id",
                                std::nullopt);
}
FilterPtr MakeFilter() {
  return std::make_shared<Filter>(1, 0, true, "f", "a", PatternType::Regex, "b");
}

// This fixed instant has no fractional ticks, so its formatted text is exact, and because it lies
// well in the past a Ready built from it is already expired.
const DateTime kCreated = sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9};

struct TextCase {
  std::string name;
  // A factory is stored because testing::Values copies its parameters and a unique_ptr cannot be
  // copied.
  std::function<std::unique_ptr<IEvent>()> make;
  std::string expected;
};

class EventTextTest : public testing::TestWithParam<TextCase> {};

// The expected texts show the record form "Type { Member = value }", with "{ }" for memberless
// events. Entities print as their qualified type name and a null pointer prints as nothing.
// DateTime prints through FormatDateTime, bools print as True or False, and strings print
// verbatim.
INSTANTIATE_TEST_SUITE_P(
    Events, EventTextTest,
    testing::Values(
        TextCase{"AppStarted", [] { return std::make_unique<AppEvent::Started>(); }, "Started { }"},
        TextCase{"AppStopped", [] { return std::make_unique<AppEvent::Stopped>(); }, "Stopped { }"},
        TextCase{"BrowserAdded",
                 [] { return std::make_unique<BrowserEvent::Added>(MakeBrowser()); },
                 "Added { Browser = Quenmarta.Domain.Browser }"},
        TextCase{"BrowserRemovedMissing",
                 [] { return std::make_unique<BrowserEvent::Removed>(nullptr); },
                 "Removed { Browser =  }"},
        TextCase{"BrowserUpdated",
                 [] { return std::make_unique<BrowserEvent::Updated>(MakeBrowser()); },
                 "Updated { Browser = Quenmarta.Domain.Browser }"},
        TextCase{"ProfileAdded",
                 [] { return std::make_unique<ProfileEvent::Added>(MakeProfile()); },
                 "Added { Profile = Quenmarta.Domain.Profile }"},
        TextCase{"ProfileRemoved",
                 [] { return std::make_unique<ProfileEvent::Removed>(MakeProfile()); },
                 "Removed { Profile = Quenmarta.Domain.Profile }"},
        TextCase{"RuleUpdated", [] { return std::make_unique<RuleEvent::Updated>(MakeRule()); },
                 "Updated { Rule = Quenmarta.Domain.Rule }"},
        TextCase{"FilterAdded", [] { return std::make_unique<FilterEvent::Added>(MakeFilter()); },
                 "Added { Filter = Quenmarta.Domain.Filter }"},
        TextCase{"FilterRemoved",
                 [] { return std::make_unique<FilterEvent::Removed>(MakeFilter()); },
                 "Removed { Filter = Quenmarta.Domain.Filter }"},
        TextCase{"DbReadyExpired", [] { return std::make_unique<DbEvent::Ready>(kCreated); },
                 "Ready { Created = 2024-03-05 07:08:09, IsExpired = True }"},
        TextCase{"FromBrowser",
                 [] {
                   // The '?' and '&' in the query are expected to pass through unchanged, with no
                   // escaping.
                   return std::make_unique<LaunchRequestEvent::FromBrowser>(
                       "https://example.com/?a=1&b=2");
                 },
                 "FromBrowser { Url = https://example.com/?a=1&b=2 }"},
        TextCase{"LaunchMatchCreated",
                 [] {
                   // A LaunchMatch member is expected to print in its own nested record form.
                   return std::make_unique<LaunchMatchEvent::Created>(
                       LaunchMatch{MakeRule(), MakeBrowser(), MakeProfile()});
                 },
                 "Created { Match = LaunchMatch { Rule = Quenmarta.Domain.Rule, Browser = "
                 "Quenmarta.Domain.Browser, Profile = Quenmarta.Domain.Profile } }"},
        TextCase{"LaunchMatchWithoutProfile",
                 [] {
                   // A null profile leaves nothing after "Profile = ", just as a null browser does
                   // in BrowserRemovedMissing.
                   return std::make_unique<LaunchMatchEvent::Created>(
                       LaunchMatch{MakeRule(), MakeBrowser(), nullptr});
                 },
                 "Created { Match = LaunchMatch { Rule = Quenmarta.Domain.Rule, Browser = "
                 "Quenmarta.Domain.Browser, Profile =  } }"},
        TextCase{"UpdateAvailable",
                 [] { return std::make_unique<UpdateEvent::Available>("1.4.2+abc123"); },
                 "Available { Version = 1.4.2+abc123 }"}),
    [](const auto& test_case) { return test_case.param.name; });

// ToString is called through the IEvent pointer, so each derived event's text must be reachable
// through the interface.
TEST_P(EventTextTest, WritesTheRecordForm) {
  EXPECT_EQ(GetParam().make()->ToString(), GetParam().expected);
}

TEST(EventTextTest, FreshDbReadyIsNotExpired) {
  // An event created from the current time is zero seconds old, well under the 10 s lifetime.
  const DateTime now = UtcNow();
  const DbEvent::Ready ready(now);
  // The expected time is built with FormatDateTime, so any fraction in now does not affect the
  // comparison.
  EXPECT_EQ(ready.ToString(), "Ready { Created = " + FormatDateTime(now) + ", IsExpired = False }");
}

// Objects shared by the equality cases, so that "the same object" is
// expressible in a table.
struct Shared {
  // Each object and its twin come from separate factory calls: their members match but their
  // addresses differ.
  BrowserPtr browser = MakeBrowser();
  BrowserPtr browser_twin = MakeBrowser();
  ProfilePtr profile = MakeProfile();
  ProfilePtr profile_twin = MakeProfile();
  RulePtr rule = MakeRule();
  RulePtr rule_twin = MakeRule();
  FilterPtr filter = MakeFilter();
  FilterPtr filter_twin = MakeFilter();
};

// The function-local static is constructed on the first call and reused afterwards, so every table
// row sees the same pointers.
const Shared& Objects() {
  static const Shared shared;
  return shared;
}

struct EqualityCase {
  std::string name;
  std::function<std::unique_ptr<IEvent>()> left;
  std::function<std::unique_ptr<IEvent>()> right;
  // The expected result of Equals, checked in both directions.
  bool equal;
};

template <typename Event, typename... Args>
std::function<std::unique_ptr<IEvent>()> Make(Args... args) {
  // The lambda captures copies of the arguments, so each call builds a new event. Copied
  // shared_ptrs still point at the same entity, which keeps identity intact across the left and
  // right factories.
  return [=] { return std::make_unique<Event>(args...); };
}

class EventEqualityTest : public testing::TestWithParam<EqualityCase> {};

// Events of different types never compare equal, even when they carry the same entity or the same
// text. DateTime members compare at tick precision, strings compare case-sensitively, and two null
// entities compare equal.
INSTANTIATE_TEST_SUITE_P(
    Events, EventEqualityTest,
    testing::Values(
        EqualityCase{"SameEmptyEvent", Make<AppEvent::Started>(), Make<AppEvent::Started>(), true},
        EqualityCase{"OtherEmptyEvent", Make<AppEvent::Started>(), Make<AppEvent::Stopped>(),
                     false},
        EqualityCase{"SameBrowser", Make<BrowserEvent::Added>(Objects().browser),
                     Make<BrowserEvent::Added>(Objects().browser), true},
        // Entities compare by identity, not by their members.
        EqualityCase{"TwinBrowser", Make<BrowserEvent::Added>(Objects().browser),
                     Make<BrowserEvent::Added>(Objects().browser_twin), false},
        EqualityCase{"BothMissing", Make<BrowserEvent::Added>(BrowserPtr()),
                     Make<BrowserEvent::Added>(BrowserPtr()), true},
        EqualityCase{"OneMissing", Make<BrowserEvent::Added>(BrowserPtr()),
                     Make<BrowserEvent::Added>(Objects().browser), false},
        // Same member, other event type.
        EqualityCase{"AddedVersusUpdated", Make<BrowserEvent::Added>(Objects().browser),
                     Make<BrowserEvent::Updated>(Objects().browser), false},
        EqualityCase{"SameProfile", Make<ProfileEvent::Removed>(Objects().profile),
                     Make<ProfileEvent::Removed>(Objects().profile), true},
        EqualityCase{"TwinProfile", Make<ProfileEvent::Removed>(Objects().profile),
                     Make<ProfileEvent::Removed>(Objects().profile_twin), false},
        EqualityCase{"SameRule", Make<RuleEvent::Updated>(Objects().rule),
                     Make<RuleEvent::Updated>(Objects().rule), true},
        EqualityCase{"TwinRule", Make<RuleEvent::Updated>(Objects().rule),
                     Make<RuleEvent::Updated>(Objects().rule_twin), false},
        EqualityCase{"SameFilter", Make<FilterEvent::Added>(Objects().filter),
                     Make<FilterEvent::Added>(Objects().filter), true},
        EqualityCase{"TwinFilter", Make<FilterEvent::Added>(Objects().filter),
                     Make<FilterEvent::Added>(Objects().filter_twin), false},
        EqualityCase{"RuleAddedVersusFilterAdded", Make<RuleEvent::Added>(Objects().rule),
                     Make<FilterEvent::Added>(Objects().filter), false},
        EqualityCase{"SameCreated", Make<DbEvent::Ready>(kCreated), Make<DbEvent::Ready>(kCreated),
                     true},
        EqualityCase{"CreatedOneTickApart", Make<DbEvent::Ready>(kCreated),
                     Make<DbEvent::Ready>(kCreated + Ticks{1}), false},
        EqualityCase{"SameUrl", Make<LaunchRequestEvent::FromBrowser>(std::string("https://a")),
                     Make<LaunchRequestEvent::FromBrowser>(std::string("https://a")), true},
        EqualityCase{"UrlCase", Make<LaunchRequestEvent::FromBrowser>(std::string("https://a")),
                     Make<LaunchRequestEvent::FromBrowser>(std::string("https://A")), false},
        EqualityCase{"SameMatch",
                     Make<LaunchMatchEvent::Created>(LaunchMatch{Objects().rule, Objects().browser,
                                                                 Objects().profile}),
                     Make<LaunchMatchEvent::Created>(LaunchMatch{Objects().rule, Objects().browser,
                                                                 Objects().profile}),
                     true},
        EqualityCase{"MatchWithTwinProfile",
                     Make<LaunchMatchEvent::Created>(LaunchMatch{Objects().rule, Objects().browser,
                                                                 Objects().profile}),
                     Make<LaunchMatchEvent::Created>(LaunchMatch{Objects().rule, Objects().browser,
                                                                 Objects().profile_twin}),
                     false},
        EqualityCase{"MatchWithoutProfile",
                     Make<LaunchMatchEvent::Created>(LaunchMatch{Objects().rule, Objects().browser,
                                                                 nullptr}),
                     Make<LaunchMatchEvent::Created>(LaunchMatch{Objects().rule, Objects().browser,
                                                                 Objects().profile}),
                     false},
        EqualityCase{"SameVersion", Make<UpdateEvent::Available>(std::string("1.2.3")),
                     Make<UpdateEvent::Available>(std::string("1.2.3")), true},
        EqualityCase{"OtherVersion", Make<UpdateEvent::Available>(std::string("1.2.3")),
                     Make<UpdateEvent::Available>(std::string("1.2.4")), false},
        // Equal texts in events of different types.
        EqualityCase{"UrlVersusVersion", Make<LaunchRequestEvent::FromBrowser>(std::string("1")),
                     Make<UpdateEvent::Available>(std::string("1")), false}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_P(EventEqualityTest, ComparesTypeAndMembers) {
  const auto left = GetParam().left();
  const auto right = GetParam().right();
  // Running Equals both ways checks that the result is symmetric, not just correct from one side.
  EXPECT_EQ(left->Equals(*right), GetParam().equal);
  EXPECT_EQ(right->Equals(*left), GetParam().equal);
  // Every event must equal itself (reflexivity).
  EXPECT_TRUE(left->Equals(*left));
}

// These use == and != on the concrete record types directly, rather than Equals through IEvent.
TEST(EventEqualityTest, RecordsCompareWithOperators) {
  const BrowserPtr browser = MakeBrowser();
  EXPECT_EQ(BrowserEvent::Added(browser), BrowserEvent::Added(browser));
  // MakeBrowser returns a new object, so the two events hold different browsers and must differ.
  EXPECT_NE(BrowserEvent::Added(browser), BrowserEvent::Added(MakeBrowser()));
  EXPECT_EQ(UpdateEvent::Available("2"), UpdateEvent::Available("2"));
  EXPECT_NE(LaunchRequestEvent::FromBrowser("x"), LaunchRequestEvent::FromBrowser("y"));
  EXPECT_EQ(DbEvent::Ready(kCreated), DbEvent::Ready(kCreated));
}

TEST(LaunchMatchTest, EqualWhenHoldingTheSameObjects) {
  const RulePtr rule = MakeRule();
  const BrowserPtr browser = MakeBrowser();
  const ProfilePtr profile = MakeProfile();
  const LaunchMatch match{rule, browser, profile};
  // The extra parentheses are needed because the preprocessor does not treat braces as grouping,
  // so the commas inside the braces would otherwise split the macro arguments.
  EXPECT_EQ(match, (LaunchMatch{rule, browser, profile}));
  // Replacing any one of the three members with a fresh object, or the profile with null, is
  // expected to break equality.
  EXPECT_NE(match, (LaunchMatch{MakeRule(), browser, profile}));
  EXPECT_NE(match, (LaunchMatch{rule, MakeBrowser(), profile}));
  EXPECT_NE(match, (LaunchMatch{rule, browser, MakeProfile()}));
  EXPECT_NE(match, (LaunchMatch{rule, browser, nullptr}));
  EXPECT_EQ((LaunchMatch{rule, browser, nullptr}), (LaunchMatch{rule, browser, nullptr}));
}

struct ExpiryCase {
  std::string name;
  Ticks age;
  bool expired;
};

class DbReadyExpiryTest : public testing::TestWithParam<ExpiryCase> {};

// The cases avoid the exact 10 s boundary because the clock moves between construction and the
// check; 9 s and 11 s leave a one-second margin on each side. A negative age means creation in the
// future, which does not count as expired.
INSTANTIATE_TEST_SUITE_P(Ages, DbReadyExpiryTest,
                         testing::Values(ExpiryCase{"JustCreated", Ticks{0}, false},
                                         ExpiryCase{"TwoSecondsOld", seconds{2}, false},
                                         ExpiryCase{"NineSecondsOld", seconds{9}, false},
                                         ExpiryCase{"ElevenSecondsOld", seconds{11}, true},
                                         ExpiryCase{"AnHourOld", hours{1}, true},
                                         ExpiryCase{"FromTheFuture", -seconds{30}, false}),
                         [](const auto& test_case) { return test_case.param.name; });

TEST_P(DbReadyExpiryTest, ExpiresTenSecondsAfterCreation) {
  const DbEvent::Ready ready(UtcNow() - GetParam().age);
  // Binding to an IReplayEvent reference checks IsExpired through that interface.
  const IReplayEvent& replayable = ready;
  EXPECT_EQ(replayable.IsExpired(), GetParam().expired);
  // Expiry must agree with IsOlderThan applied to Created and kLifetime against the current time.
  EXPECT_EQ(DateTimeExtensions::IsOlderThan(ready.Created, DbEvent::Ready::kLifetime),
            GetParam().expired);
}

TEST(DbReadyTest, LifetimeIsTenSeconds) {
  // 10 s times 10,000,000 ticks per second gives 100,000,000 ticks.
  EXPECT_EQ(DbEvent::Ready::kLifetime, Ticks{100'000'000});
  EXPECT_EQ(duration_cast<seconds>(DbEvent::Ready::kLifetime), seconds{10});
}

// The only test that touches the instance, so its first use happens here.
TEST(DbReadyTest, InstanceIsCreatedAtFirstUseAndShared) {
  // Reading UtcNow just before and after the first Instance() call brackets when Created was set.
  const DateTime before = UtcNow();
  const DbEvent::Ready& first = DbEvent::Ready::Instance();
  const DateTime after = UtcNow();
  EXPECT_GE(first.Created, before);
  EXPECT_LE(first.Created, after);
  EXPECT_FALSE(first.IsExpired());
  const DbEvent::Ready& second = DbEvent::Ready::Instance();
  // The same address on the second call shows that Instance returns one shared object rather than
  // a copy.
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(first.Equals(DbEvent::Ready(first.Created)));
  // Equals compares Created to the tick, so an instant one tick earlier is a different event.
  EXPECT_FALSE(first.Equals(DbEvent::Ready(first.Created - Ticks{1})));
}

}  // namespace
}  // namespace quenmarta
