// The script's device commands through the device link, rapi.dll and a device machine.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "setup/device/device_link.h"
#include "setup/device/probe_image.h"
#include "setup/engine/tests/script_fixture.h"

namespace {

using platform::machine::Machine;
namespace reg = platform::registry;

class ScriptDeviceTest : public setup::engine::testing::ScriptTest {
 protected:
  void SetUp() override {
    auto target = desktop_.Files().Resolve(u"C:\\Windows\\System32\\rapi.dll");
    ASSERT_TRUE(target.ok());
    std::filesystem::copy_file(RAPI_LIBRARY, *target);
    setup::device::RapiToolOptions options;
    options.desktop = &desktop_.Files();
    options.probes = setup::device::CarriedProbes();
    options.waitBound = std::chrono::milliseconds(1000);
    options.trace = [this](const std::string& line) { trace_.push_back(line); };
    tool_ = std::make_unique<setup::device::TRapiTool>(options);
    link_ = std::make_unique<setup::device::RapiDeviceLink>(*tool_);
    interpreter_.SetDeviceLink(link_.get());
    platform::testing::WriteFileBytes(desktop_.FilesRoot() / "up.txt", "uploaded\r\n");
  }

  std::unique_ptr<setup::device::TRapiTool> tool_;
  std::unique_ptr<setup::device::RapiDeviceLink> link_;
  std::vector<std::string> trace_;
};

// A device whose probe tells nothing: Connect reports false but the link is connected, and
// the command that made the connection is carried out like every later one.
TEST_F(ScriptDeviceTest, TheCommandThatConnectsWorksEvenWhenTheProbeToldNothing) {
  Machine::Device().SetSetting("platform", "");
  Machine::Device().SetSetting("identifier", "");
  Run(R"(UPLOAD "C:\up.txt" "\up.txt"
DEVICE_VERSION "%V%" "FULL"
DEVICE_PROBE_TEXT "%T%")");
  EXPECT_TRUE(Machine::Device().Files().FileExists(u"\\up.txt"));
  EXPECT_EQ(Var(u"%V%"), "5.1");
  EXPECT_EQ(Var(u"%T%"), "");
  EXPECT_TRUE(tool_->IsConnected());
  EXPECT_EQ(tool_->DevicePlatform(), "");
}

TEST_F(ScriptDeviceTest, AConnectedDeviceAnswersEveryKindOfCommand) {
  Machine::Device().SetSetting("owner", "Ann Lee");
  Machine::Device().SetSetting("identifier", "0a0b");
  tool_->AddDeviceBuild("demo_arm.cab", "", 1u << 9, 0, "4.0", "5.99");
  tool_->AddDeviceBuild("demo_mips.cab", "", 1u << 8, 0, "4.0", "5.99");
  Run(R"(DEVICE_PRESENT "%P%"
DEVICE_OWNER "%O%" "NAME"
DEVICE_PROCESSOR "%C%"
DEVICE_BUILD "%B%"
DEVICE_PROBE_TEXT "%T%"
UPLOAD "C:\up.txt" "\My Documents\up.txt"
DEVICE_FILE_INFO "%S%" "\My Documents\up.txt" "SIZE"
DEVICE_FILE_INFO "%F%" "\My Documents\up.txt" "PATH"
DOWNLOAD_FROM_DEVICE "\My Documents\up.txt" "C:\down.txt"
DEVICE_REGISTRY_WRITE "HKEY_LOCAL_MACHINE" "\Software\Demo\" "Count" "42"
DEVICE_REGISTRY_WRITE "HKEY_LOCAL_MACHINE" "Software\Demo" "Name" "Demo 1"
DEVICE_REGISTRY_READ "%RC%" "HKEY_LOCAL_MACHINE" "Software\Demo" "Count" "none"
DEVICE_REGISTRY_READ "%RN%" "HKEY_LOCAL_MACHINE" "Software\Demo" "Name" "none"
DEVICE_REGISTRY_READ "%RX%" "HKEY_LOCAL_MACHINE" "Software\Demo" "Missing" "none"
DEVICE_FILE_OPEN "%FO%" "\log.txt" "0"
DEVICE_FILE_WRITE_LINE "one"
DEVICE_FILE_WRITE_LINE "two"
DEVICE_FILE_CLOSE
DEVICE_FILE_OPEN "%FO%" "\log.txt" "0"
DEVICE_FILE_READ_LINE "%L1%"
DEVICE_FILE_READ_LINE "%L2%"
DEVICE_FILE_READ_LINE "%L3%"
DEVICE_FILE_CLOSE)");
  EXPECT_EQ(Var(u"%P%"), "1");
  EXPECT_EQ(Var(u"%O%"), "Ann Lee");
  EXPECT_EQ(Var(u"%C%"), "STRONGARM");
  EXPECT_EQ(Var(u"%B%"), "demo_arm.cab");
  EXPECT_EQ(Var(u"%T%"), "0A0B");
  EXPECT_EQ(Var(u"%S%"), "10");
  EXPECT_EQ(Var(u"%F%"), "\\My Documents");
  EXPECT_EQ(platform::testing::ReadFileBytes(desktop_.FilesRoot() / "down.txt"), "uploaded\r\n");
  EXPECT_EQ(Var(u"%RC%"), "42");
  EXPECT_EQ(Var(u"%RN%"), "Demo 1");
  EXPECT_EQ(Var(u"%RX%"), "none");
  EXPECT_EQ(Var(u"%FO%"), "OK");
  EXPECT_EQ(Var(u"%L1%"), "one");
  EXPECT_EQ(Var(u"%L2%"), "two");
  EXPECT_EQ(Var(u"%L3%"), "EOF");
  auto count = Machine::Device().Registry().QueryValue(reg::Root::LocalMachine, u"Software\\Demo", u"Count");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(reg::DataAsDword(*count), 42u);
}

TEST_F(ScriptDeviceTest, ADisconnectedDeviceGivesZeroResultsWithoutWaiting) {
  Machine::Device().SetSetting("connected", "0");
  Run(R"(DEVICE_PRESENT "%P%"
DEVICE_VERSION "%V%" "FULL"
DEVICE_OWNER "%O%" "NAME"
UPLOAD "C:\up.txt" "\up.txt")");
  EXPECT_EQ(Var(u"%P%"), "0");
  EXPECT_EQ(Var(u"%V%"), "0");
  EXPECT_EQ(Var(u"%O%"), "");
  EXPECT_FALSE(Machine::Device().Files().Exists(u"\\up.txt"));
  EXPECT_TRUE(trace_.empty());  // the quick check said no: no connection was waited for
}

}  // namespace
