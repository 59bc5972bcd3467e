#include "platform/linux/program_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace quenmarta {
namespace {

TEST(ProgramPathsTest, TheWindowsProgramNamesTheRouteProgramBesideIt) {
  struct Case {
    std::string running;
    std::string route;
  };
  for (const Case& c : {
           Case{"/opt/quenmarta/quenmarta-ui", "/opt/quenmarta/quenmarta"},
           Case{"/opt/quenmarta/quenmarta", "/opt/quenmarta/quenmarta"},
           // Only the window's own name counts.
           Case{"/opt/quenmarta/quenmarta-ui-old", "/opt/quenmarta/quenmarta-ui-old"},
           Case{"/opt/quenmarta-ui/tests", "/opt/quenmarta-ui/tests"},
           Case{"", ""},
       }) {
    EXPECT_EQ(RouteProgramPathFor(c.running), c.route) << c.running;
  }
  EXPECT_EQ(BesideExecutable("/opt/quenmarta/quenmarta", kUiProgramName),
            "/opt/quenmarta/quenmarta-ui");
  // The tests' own program is not the window's: it routes for itself.
  EXPECT_EQ(RouteProgramPath(), CurrentExecutablePath());
}

}  // namespace
}  // namespace quenmarta
