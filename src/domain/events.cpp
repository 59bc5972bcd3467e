#include "domain/events.h"

#include "domain/record_text.h"

namespace quenmarta {

std::string LaunchMatch::ToString() const {
  return RecordText("LaunchMatch")
      .Add("Rule", EntityText(Rule))
      .Add("Browser", EntityText(Browser))
      .Add("Profile", EntityText(Profile))
      .Build();
}

bool DbEvent::Ready::IsExpiredAt(DateTime now) const {
  return DateTimeExtensions::IsOlderThan(Created, kLifetime, now);
}

std::string DbEvent::Ready::ToString() const {
  return RecordText("Ready")
      .Add("Created", FormatDateTime(Created))
      .Add("IsExpired", IsExpired())
      .Build();
}

const DbEvent::Ready& DbEvent::Ready::Instance() {
  static const Ready instance(UtcNow());
  return instance;
}

std::string LaunchRequestEvent::FromBrowser::ToString() const {
  return RecordText("FromBrowser").Add("Url", Url).Build();
}

std::string LaunchMatchEvent::Created::ToString() const {
  return RecordText("Created").Add("Match", Match.ToString()).Build();
}

std::string UpdateEvent::Available::ToString() const {
  return RecordText("Available").Add("Version", Version).Build();
}

}  // namespace quenmarta
