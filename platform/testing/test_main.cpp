// Every test binary starts here. Before any test runs, the desktop and device machines are
// pointed at fresh folders inside this process's scratch folder, so no test ever touches the
// user's own machines or another test's, and no window or message box waits for a person.
#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

#include "platform/testing/testing.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const auto& scratch = platform::testing::ScratchDir();
  setenv("CESUITE_DESKTOP", (scratch / "desktop").c_str(), 1);
  setenv("CESUITE_DEVICE", (scratch / "device").c_str(), 1);
  setenv("XDG_DATA_HOME", (scratch / "xdg").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("CESUITE_UNATTENDED", "1", 1);
  int rc = RUN_ALL_TESTS();
  if (!std::getenv("CESUITE_KEEP_TEST_TMP")) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
  return rc;
}
