/*
 * Tests property-change notification through a Sample whose SetName raises OnPropertyChanged, and
 * a Recorder that logs each listener call as "tag:property" and counts calls from an unexpected
 * sender. The tests check the order of calls across listeners, that a disposed or destroyed handle
 * stops delivery, and that a handle may be disposed after its object is gone.
 */
#include "application/has_properties.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quenmarta {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Sample : public HasProperties {
 public:
  void SetName(std::string name) {
    // Setting the same name again raises no notification.
    if (name == name_) return;
    name_ = std::move(name);
    OnPropertyChanged("Name");
  }

 private:
  std::string name_;
};

// Each notification as "<listener>:<property>", with whether the sender was
// the expected object.
struct Recorder {
  explicit Recorder(const HasProperties* sender = nullptr) : expected_sender(sender) {}

  const HasProperties* expected_sender;
  std::vector<std::string> calls;
  int wrong_sender = 0;

  HasProperties::Listener Listener(std::string tag) {
    // The lambda captures this, so the Recorder must outlive every subscription made with it.
    return [this, tag = std::move(tag)](const HasProperties& sender, std::string_view property) {
      if (&sender != expected_sender) ++wrong_sender;
      calls.push_back(tag + ":" + std::string(property));
    };
  }
};

TEST(HasPropertiesTest, ListenersGetTheSenderAndThePropertyName) {
  Sample sample;
  Recorder recorder(&sample);
  auto first = sample.SubscribePropertyChanged(recorder.Listener("first"));
  auto second = sample.SubscribePropertyChanged(recorder.Listener("second"));

  sample.SetName("Ana");
  sample.OnPropertyChanged("Other");
  // Each notification reaches every listener, in subscription order, before the next notification
  // starts.
  EXPECT_THAT(recorder.calls,
              ElementsAre("first:Name", "second:Name", "first:Other", "second:Other"));
  EXPECT_EQ(recorder.wrong_sender, 0);
}

TEST(HasPropertiesTest, WithoutListenersNothingHappens) {
  Sample sample;
  EXPECT_NO_THROW(sample.OnPropertyChanged("Name"));
  Recorder recorder(&sample);
  { auto gone = sample.SubscribePropertyChanged(recorder.Listener("gone")); }
  sample.OnPropertyChanged("Name");
  EXPECT_THAT(recorder.calls, IsEmpty());
}

TEST(HasPropertiesTest, DisposedListenersAreNotCalledAgain) {
  Sample sample;
  Recorder recorder(&sample);
  auto kept = sample.SubscribePropertyChanged(recorder.Listener("kept"));
  auto dropped = sample.SubscribePropertyChanged(recorder.Listener("dropped"));
  sample.OnPropertyChanged("A");
  dropped.Dispose();
  // A second Dispose on the same handle must do nothing.
  dropped.Dispose();
  sample.OnPropertyChanged("B");
  EXPECT_THAT(recorder.calls, ElementsAre("kept:A", "dropped:A", "kept:B"));
}

TEST(HasPropertiesTest, HandleMayOutliveTheObject) {
  Recorder recorder;
  Subscriber handle;
  {
    Sample sample;
    // Set here because the Sample exists only inside this block and the Recorder was built without
    // a sender.
    recorder.expected_sender = &sample;
    handle = sample.SubscribePropertyChanged(recorder.Listener("late"));
    sample.OnPropertyChanged("A");
  }
  // Disposing after the Sample is destroyed must be harmless; the one recorded call happened
  // before.
  handle.Dispose();
  EXPECT_THAT(recorder.calls, ElementsAre("late:A"));
}

}  // namespace
}  // namespace quenmarta
