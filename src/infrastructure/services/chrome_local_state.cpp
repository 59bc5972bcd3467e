#include "infrastructure/services/chrome_local_state.h"

#include "domain/record_text.h"

namespace quenmarta {

std::string ChromeProfileDetails::ToString() const {
  return RecordText("ChromeProfileDetails").Add("Name", Name).Build();
}

std::string ChromeProfileData::ToString() const {
  // Entries as "[key, value]", the list between brackets.
  std::string entries;
  if (InfoCache) {
    entries = "[";
    for (const auto& [key, details] : *InfoCache) {
      if (entries.size() > 1) entries += ", ";
      entries += "[" + key + ", " + (details ? details->ToString() : std::string()) + "]";
    }
    entries += "]";
  }
  return RecordText("ChromeProfileData").Add("InfoCache", entries).Build();
}

std::string ChromeLocalState::ToString() const {
  return RecordText("ChromeLocalState")
      .Add("Profile", Profile ? Profile->ToString() : std::string())
      .Build();
}

}  // namespace quenmarta
