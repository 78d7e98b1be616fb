// The uninstaller's scripts reach the device through the device link, with the device builds
// the installation stored in its uninstall data.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/machine/machine.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "setup/engine/uninst_data.h"
#include "tools/setupbuild/default_messages.h"
#include "tools/setupbuild/script_source.h"

namespace {

namespace reg = platform::registry;
using platform::machine::Machine;
using platform::testing::ProgramOptions;
using platform::testing::ProgramRun;
using platform::testing::RunProgram;

TEST(UninstallDevice, UninstallScriptsReadTheStoredBuildsAndCleanTheDevice) {
  const ProgramRun sync = RunProgram({CEMACHINE_EXE, "install-activesync"});
  ASSERT_EQ(sync.exitCode, 0) << sync.err;
  auto& desktop = Machine::Desktop();
  auto& device = Machine::Device();
  device.Registry().SetValue(reg::Root::LocalMachine, u"Software\\ACME\\Demo", reg::Dword(u"Installed", 1));

  setup::engine::UninstallHeader h;
  h.softwareName = "Demo";
  h.companyName = "ACME";
  for (int n : setup::engine::UninstallMessageNumbers()) {
    h.messages.push_back(setupbuild::DefaultMessages()[static_cast<std::size_t>(n)]);
  }
  h.deviceBuilds = {{"demo.mips.cab", "", 1u << 8, 0, "4.0", "5.99"}, {"demo.arm.cab", "", 1u << 9, 0, "4.0", "5.99"}};
  h.beforeScript = setupbuild::ParseScript({R"(DEVICE_BUILD "%B%")",
                                            R"(DEVICE_REGISTRY_DELETE "HKEY_LOCAL_MACHINE" "Software\ACME\Demo" "")",
                                            R"(MESSAGE "%SoftwareName%" "device build %B%")"});
  const char* data = "C:\\Program Files\\ACME\\Demo\\uninst.dat";
  std::vector<setup::engine::TUninstItem> log = {{setup::engine::TUninstItem::kCreatedFile, data, {}, {}}};
  ASSERT_TRUE(desktop.Files().CreateDirectories(u"C:\\Program Files\\ACME\\Demo"));
  platform::testing::WriteFileBytes(*desktop.Files().Resolve(u"C:\\Program Files\\ACME\\Demo\\uninst.dat"),
                                    setup::engine::FormatUninstallData(h, log));

  ProgramOptions options;
  options.environment = {{"CESUITE_UNATTENDED", "1"}, {"QT_QPA_PLATFORM", "offscreen"}};
  const ProgramRun run = RunProgram({QLNUNINST_EXE, data}, options);
  ASSERT_EQ(run.killedBy, 0) << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::istringstream lines(run.err);
  std::vector<std::string> boxes;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("messagebox: Demo\t", 0) == 0) boxes.push_back(line.substr(17));
  }
  EXPECT_EQ(boxes, std::vector<std::string>{"device build demo.arm.cab"});
  EXPECT_FALSE(device.Registry().KeyExists(reg::Root::LocalMachine, u"Software\\ACME\\Demo"));
  EXPECT_FALSE(device.Files().Exists(u"\\qLN.exe"));
}

}  // namespace
