// Whole-program runs: an installer whose start script works on the device, run unattended
// on a fresh desktop that has the synchronisation software (cemachine install-activesync).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

namespace {

namespace fsys = std::filesystem;
namespace reg = platform::registry;
using platform::machine::Machine;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

std::vector<std::string> Lines(const fsys::path& file, const std::string& prefix) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

class DeviceProgramTest : public ::testing::Test {
 protected:
  DeviceProgramTest() : dir_(platform::testing::NewTempDir("program")) {}

  void InstallSync() {
    const std::string command = std::string(CEMACHINE_EXE) + " install-activesync >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // The start script: reads the owner, version, processor, platform and build; copies a
  // file to the device and back; writes and reads a device registry value; and shows it all
  // in one message box.
  int BuildAndRun() {
    const char* start[] = {
        R"(DEVICE_OWNER "%OWNER%" "NAME")",
        R"(DEVICE_OWNER "%COMPANY%" "COMPANY")",
        R"(DEVICE_VERSION "%OSV%" "FULL")",
        R"(DEVICE_PROCESSOR "%CPU%")",
        R"(DEVICE_PROBE_TEXT "%SERIAL%")",
        R"(DEVICE_BUILD "%BUILD%")",
        R"(UPLOAD "%TempSetupDir%\payload.bin" "\My Documents\payload.bin")",
        R"(DOWNLOAD_FROM_DEVICE "\My Documents\payload.bin" "C:\payload.back")",
        R"(DEVICE_REGISTRY_WRITE "HKEY_LOCAL_MACHINE" "Software\Demo" "Installed" "Demo 1.0")",
        R"(DEVICE_REGISTRY_READ "%REG%" "HKEY_LOCAL_MACHINE" "Software\Demo" "Installed" "none")",
        R"(MESSAGE "Device" "%OWNER%|%COMPANY%|%OSV%|%CPU%|%SERIAL%|%BUILD%|%REG%" "INFORMATION")",
    };
    QJsonArray lines;
    for (const char* line : start) lines.append(line);
    auto build = [](const char* name, int processors, const char* min, const char* max) {
      return QJsonObject{{"name", name}, {"processors", processors}, {"minVersion", min}, {"maxVersion", max}};
    };
    QJsonObject description{
        {"product", QJsonObject{{"softwareName", "Demo"}, {"companyName", "ACME"}}},
        {"setupFiles", QJsonArray{QJsonObject{{"source", "payload.bin"}}}},
        {"deviceBuilds", QJsonArray{build("demo.arm.cab", 1 << 9, "4.0", "5.99"),
                                    build("demo.mips.cab", 1 << 8, "4.0", "5.99"),
                                    build("demo.old.cab", 1 << 9, "2.0", "3.99")}},
        {"scripts", QJsonObject{{"start", lines}}},
    };
    for (int i = 0; i < 30000; ++i) payload_ += static_cast<char>((i * 131) % 256);
    WriteFileBytes(dir_ / "payload.bin", payload_);
    WriteFileBytes(dir_ / "demo.json", QJsonDocument(description).toJson().toStdString());
    const std::string make = std::string(SETUPBUILD_EXE) + " " + (dir_ / "demo.json").string() + " -o " +
                             (dir_ / "setup-demo").string() + " --stub " + SETUP_EXE + " 2>" +
                             (dir_ / "build.err").string();
    EXPECT_EQ(std::system(make.c_str()), 0) << ReadFileBytes(dir_ / "build.err");
    const std::string run = "CESUITE_UNATTENDED=1 " + (dir_ / "setup-demo").string() + " 2>" +
                            (dir_ / "run.err").string();
    const int status = std::system(run.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fsys::path dir_;
  std::string payload_;
};

TEST_F(DeviceProgramTest, AStartScriptReadsTheDeviceCopiesBothWaysAndUsesItsRegistry) {
  InstallSync();
  Machine::Device().SetSetting("owner", "Ann Lee");
  Machine::Device().SetSetting("company", "Quill Works");
  Machine::Device().SetSetting("identifier", "00a1ff");
  ASSERT_EQ(BuildAndRun(), 0) << ReadFileBytes(dir_ / "run.err");
  EXPECT_EQ(Lines(dir_ / "run.err", "messagebox: "),
            std::vector<std::string>{"Device\tAnn Lee|Quill Works|5.1|STRONGARM|00A1FF|demo.arm.cab|Demo 1.0"});
  auto& device = Machine::Device();
  EXPECT_EQ(ReadFileBytes(device.FilesRoot() / "My Documents" / "payload.bin"), payload_);
  EXPECT_EQ(ReadFileBytes(Machine::Desktop().FilesRoot() / "payload.back"), payload_);
  auto value = device.Registry().QueryValue(reg::Root::LocalMachine, u"Software\\Demo", u"Installed");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(reg::DataAsWideString(value->data), u"Demo 1.0");
  // The probe left nothing behind.
  EXPECT_FALSE(device.Files().Exists(u"\\qLN.exe"));
  EXPECT_FALSE(device.Registry().KeyExists(reg::Root::LocalMachine, u"Software\\ZR"));
}

TEST_F(DeviceProgramTest, ADisconnectedDeviceGivesZeroResultsAndTheRunEnds) {
  InstallSync();
  Machine::Device().SetSetting("connected", "0");
  ASSERT_EQ(BuildAndRun(), 0) << ReadFileBytes(dir_ / "run.err");
  EXPECT_EQ(Lines(dir_ / "run.err", "messagebox: "), std::vector<std::string>{"Device\t||0||||"});
  EXPECT_FALSE(fsys::exists(Machine::Device().FilesRoot() / "My Documents" / "payload.bin"));
  EXPECT_FALSE(fsys::exists(Machine::Desktop().FilesRoot() / "payload.back"));
}

TEST_F(DeviceProgramTest, WithoutTheSynchronisationSoftwareNothingReachesTheDevice) {
  ASSERT_EQ(BuildAndRun(), 0) << ReadFileBytes(dir_ / "run.err");
  EXPECT_EQ(Lines(dir_ / "run.err", "messagebox: "), std::vector<std::string>{"Device\t||0||||"});
  EXPECT_FALSE(fsys::exists(Machine::Device().FilesRoot() / "My Documents" / "payload.bin"));
}

}  // namespace
