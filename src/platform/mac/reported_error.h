#pragma once

#include <string>

namespace quenmarta::mac {

// An error the system hands to a completion: its code in the reporting
// framework's domain and the text meant for the user.
struct ReportedError {
  long Code = 0;
  std::string LocalizedDescription;

  bool operator==(const ReportedError&) const = default;
};

}  // namespace quenmarta::mac
