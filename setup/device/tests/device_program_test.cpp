// Whole-program runs: an installer whose start script works on the device, run unattended
// on a fresh desktop that has the synchronisation software (cemachine install-activesync).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"

namespace {

namespace fsys = std::filesystem;
namespace reg = platform::registry;
using platform::machine::Machine;
using platform::testing::ProgramOptions;
using platform::testing::ProgramRun;
using platform::testing::ReadFileBytes;
using platform::testing::RunProgram;
using platform::testing::WriteFileBytes;

// Keeps only the lines that begin with prefix, with the prefix cut off; for example "messagebox:
// Device\tx" with prefix "messagebox: " gives "Device\tx". Other lines are dropped.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

// Each test gets a new temporary folder dir_ holding the descriptions, the payload and the
// installers built from them.
class DeviceProgramTest : public ::testing::Test {
 protected:
  DeviceProgramTest() : dir_(platform::testing::NewTempDir("program")) {}

  static void InstallSync() {
    // Installs the synchronisation software on the machines the environment currently names, which
    // is why the case loop below calls it again after switching machines.
    const ProgramRun run = RunProgram({CEMACHINE_EXE, "install-activesync"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // setupbuild on dir_/NAME.json: the installer dir_/setup-NAME.
  void Build(const std::string& name) {
    // SETUP_EXE is the stub the installer is built on; the result is written as dir_/setup-NAME.
    const ProgramRun build = RunProgram({SETUPBUILD_EXE, (dir_ / (name + ".json")).string(), "-o",
                                         (dir_ / ("setup-" + name)).string(), "--stub", SETUP_EXE});
    ASSERT_EQ(build.exitCode, 0) << build.err;
  }

  // An installer run unattended, with the environment added.
  static ProgramRun Run(const fsys::path& installer, std::vector<std::pair<std::string, std::string>> environment = {}) {
    ProgramOptions options;
    options.environment = std::move(environment);
    // Appended after the caller's entries, so every run through this helper is unattended.
    options.environment.emplace_back("CESUITE_UNATTENDED", "1");
    return RunProgram({installer.string()}, options);
  }

  // The start script: reads the owner, version, processor, platform and build; copies a
  // file to the device and back; writes and reads a device registry value; and shows it all
  // in one message box. Its standard error stays in runErr_.
  int BuildAndRun() {
    // Each line sets or uses %NAME% variables; the final MESSAGE joins seven of them with "|" so
    // one message box line shows every result.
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
    // processors is a bit set: the tests pair 1 << 9 with the ARM build and 1 << 8 with the MIPS
    // one. demo.old.cab has the ARM bit but versions 2.0 to 3.99, so on the first test's device it
    // cannot be the build found.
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
    // 131 is odd, so each run of 256 bytes holds every byte value once; e.g. i = 2 gives 262 % 256
    // = 6. A byte-for-byte compare then catches lost or moved bytes in both copies.
    for (int i = 0; i < 30000; ++i) payload_ += static_cast<char>((i * 131) % 256);
    WriteFileBytes(dir_ / "payload.bin", payload_);
    WriteFileBytes(dir_ / "demo.json", QJsonDocument(description).toJson().toStdString());
    Build("demo");
    const ProgramRun run = Run(dir_ / "setup-demo");
    // Kept for the message box lines and for the failure message of the caller's assert.
    runErr_ = run.err;
    return run.exitCode;
  }

  fsys::path dir_;
  std::string payload_;
  std::string runErr_;
};

TEST_F(DeviceProgramTest, AStartScriptReadsTheDeviceCopiesBothWaysAndUsesItsRegistry) {
  InstallSync();
  // The script reads these back; the identifier comes back upper case as the serial, "00A1FF".
  Machine::Device().SetSetting("owner", "Ann Lee");
  Machine::Device().SetSetting("company", "Quill Works");
  Machine::Device().SetSetting("identifier", "00a1ff");
  ASSERT_EQ(BuildAndRun(), 0) << runErr_;
  // Title and text are joined by a tab; the fields follow the script's order, with 5.1 and
  // STRONGARM coming from the device's own settings since this test does not set them.
  EXPECT_EQ(Lines(runErr_, "messagebox: "),
            std::vector<std::string>{"Device\tAnn Lee|Quill Works|5.1|STRONGARM|00A1FF|demo.arm.cab|Demo 1.0"});
  auto& device = Machine::Device();
  // The upload put the payload on the device and the download brought it back to the desktop
  // unchanged.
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
  // The device exists but is not connected: every read comes back empty, the processor as 0, no
  // copy happens, and the run still exits 0.
  Machine::Device().SetSetting("connected", "0");
  ASSERT_EQ(BuildAndRun(), 0) << runErr_;
  // Seven fields, only the processor showing 0.
  EXPECT_EQ(Lines(runErr_, "messagebox: "), std::vector<std::string>{"Device\t||0||||"});
  EXPECT_FALSE(fsys::exists(Machine::Device().FilesRoot() / "My Documents" / "payload.bin"));
  EXPECT_FALSE(fsys::exists(Machine::Desktop().FilesRoot() / "payload.back"));
}

TEST_F(DeviceProgramTest, WithoutTheSynchronisationSoftwareNothingReachesTheDevice) {
  // No InstallSync here, so the result matches the disconnected device above.
  ASSERT_EQ(BuildAndRun(), 0) << runErr_;
  EXPECT_EQ(Lines(runErr_, "messagebox: "), std::vector<std::string>{"Device\t||0||||"});
  EXPECT_FALSE(fsys::exists(Machine::Device().FilesRoot() / "My Documents" / "payload.bin"));
}

// The install hands the application manager only the device groups whose build fits the
// connected device: two groups, one for an ARM build and one for a MIPS build, installed on
// devices with different processors, versions and connections.
TEST_F(DeviceProgramTest, OnlyTheDeviceGroupsWhoseBuildFitsTheDeviceGoToTheApplicationManager) {
  // One device set-up and the INI files, in order, expected on the manager's command line.
  struct Case {
    const char* name;
    const char* processorType;
    const char* osVersion;
    bool connected;
    std::vector<std::string> groups;  // INI files passed to the manager
  };
  // arm-too-old has the ARM processor but version 3.0, below both builds' minimum 4.0; sh3 matches
  // neither processor bit; unplugged would fit but is not connected.
  const Case cases[] = {
      {"strongarm", "2577", "5.1.1700", true, {"Arm"}},
      {"mips", "4000", "4.20.0", true, {"Mips"}},
      {"arm-too-old", "2577", "3.0.0", true, {}},
      {"sh3", "10003", "5.1.1700", true, {}},
      {"unplugged", "2577", "5.1.1700", false, {}},
  };
  auto build = [](const char* name, int processors) {
    return QJsonObject{{"name", name}, {"processors", processors}, {"minVersion", "4.0"}, {"maxVersion", "5.99"}};
  };
  // A group names its cab file and the device build that must fit for the group to be handed on.
  auto group = [](const char* name, const char* cab, const char* deviceBuild) {
    return QJsonObject{{"name", name}, {"description", name}, {"destination", "%InstallDir%\\"},
                       {"cabFiles", cab}, {"build", deviceBuild}};
  };
  const QJsonObject description{
      {"product", QJsonObject{{"softwareName", "Demo"}, {"companyName", "ACME"}}},
      {"deviceBuilds", QJsonArray{build("demo.arm", 1 << 9), build("demo.mips", 1 << 8)}},
      {"install", QJsonObject{{"deviceGroups", QJsonArray{group("Arm", "arm.cab", "demo.arm"),
                                                          group("Mips", "mips.cab", "demo.mips")}},
                              {"files", QJsonArray{QJsonObject{{"source", "arm.cab"}},
                                                   QJsonObject{{"source", "mips.cab"}}}}}},
  };
  WriteFileBytes(dir_ / "arm.exe", "arm program");
  WriteFileBytes(dir_ / "mips.exe", "mips program");
  // Builds arm.cab and mips.cab, each holding one program that later shows up on the device under
  // the group's folder.
  for (const std::string cpu : {"arm", "mips"}) {
    const ProgramRun cab =
        RunProgram({SETUPBUILD_EXE, "--cab", (dir_ / (cpu + ".cab")).string(), (dir_ / (cpu + ".exe")).string()});
    ASSERT_EQ(cab.exitCode, 0) << cab.err;
  }
  WriteFileBytes(dir_ / "demo.json", QJsonDocument(description).toJson().toStdString());
  ASSERT_NO_FATAL_FAILURE(Build("demo"));

  // The cases run on machines of their own; the test's machines come back at the end.
  const std::string desktopBefore = std::getenv("CESUITE_DESKTOP"), deviceBefore = std::getenv("CESUITE_DEVICE");
  // Restore puts both variables back on any exit from the test, including an ASSERT's early return
  // inside the loop.
  struct Restore {
    std::string desktop, device;
    ~Restore() {
      setenv("CESUITE_DESKTOP", desktop.c_str(), 1);
      setenv("CESUITE_DEVICE", device.c_str(), 1);
    }
  } restore{desktopBefore, deviceBefore};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets fresh desktop and device machines, so no case sees another's installed files
    // or settings.
    const fsys::path machines = platform::testing::NewTempDir(c.name);
    ASSERT_EQ(setenv("CESUITE_DESKTOP", (machines / "desktop").c_str(), 1), 0);
    ASSERT_EQ(setenv("CESUITE_DEVICE", (machines / "device").c_str(), 1), 0);
    InstallSync();
    {
      auto device = Machine::OpenAt(platform::machine::Kind::Device, machines / "device");
      device->SetSetting("processor-type", c.processorType);
      device->SetSetting("os-version", c.osVersion);
      device->SetSetting("connected", c.connected ? "1" : "0");
    }
    const fsys::path trace = machines / "trace";
    // The trace file collects the "appmgr" lines this test reads.
    const ProgramRun run = Run(dir_ / "setup-demo", {{"CESUITE_SETUP_TRACE", trace.string()}});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string folder = "C:\\Program Files\\ACME\\Demo\\";
    std::vector<std::string> expected;
    if (!c.groups.empty()) {
      // Expected: the manager's quoted path followed by one quoted INI per fitting group from the
      // install folder, then "ended 0"; with no fitting group nothing is started at all.
      std::string line = "\"C:\\Program Files\\Microsoft ActiveSync\\CEAPPMGR.EXE\"";
      for (const auto& g : c.groups) line += " \"" + folder + g + ".ini\"";
      expected = {line, "ended 0"};
    }
    std::vector<std::string> started;
    const std::string traced = ReadFileBytes(trace);
    for (const auto& line : Lines(traced, "appmgr ")) {
      // Lines starting "skips " are left out here and counted separately below.
      if (line.rfind("skips ", 0) != 0) started.push_back(line);
    }
    EXPECT_EQ(started, expected);
    // Each group left out is named in the trace, and when none is left the user is told.
    EXPECT_EQ(Lines(traced, "appmgr skips ").size(), 2 - c.groups.size());
    const auto boxes = Lines(run.err, "messagebox: ");
    if (c.groups.empty()) {
      ASSERT_EQ(boxes.size(), 1u) << run.err;
      // Only when nothing fits does exactly one message box appear, naming the product.
      EXPECT_NE(boxes[0].find("No device build of Demo fits the connected device"), std::string::npos) << boxes[0];
    } else {
      EXPECT_EQ(boxes, std::vector<std::string>{});
    }
    auto device = Machine::OpenAt(platform::machine::Kind::Device, machines / "device");
    // A group's program reaches the device only when that group was handed to the manager.
    for (const char* g : {"Arm", "Mips"}) {
      const bool wanted = std::find(c.groups.begin(), c.groups.end(), g) != c.groups.end();
      const std::string exe = std::string(g == std::string("Arm") ? "arm" : "mips") + ".exe";
      EXPECT_EQ(fsys::exists(device->FilesRoot() / "Program Files" / g / exe), wanted) << g;
    }
  }
}

// Command 58 in a setup's start script: the removed product's uninstall script tests the
// device builds that product stored, and the setup's own builds hold again afterwards.
TEST_F(DeviceProgramTest, ARemovedProductsScriptsSeeItsStoredDeviceBuilds) {
  InstallSync();
  // All builds here carry the ARM bit with versions 4.0 to 5.99, so each fits the default device.
  auto build = [](const char* name) {
    return QJsonObject{{"name", name}, {"processors", 1 << 9}, {"minVersion", "4.0"}, {"maxVersion", "5.99"}};
  };
  auto script = [](std::initializer_list<const char*> lines) {
    QJsonArray array;
    for (const char* line : lines) array.append(line);
    return array;
  };
  WriteFileBytes(dir_ / "old.txt", "old product");
  // registerUninstaller makes Old removable, and its uninstallBefore script prints the device
  // build it finds.
  const QJsonObject oldProduct{
      {"product", QJsonObject{{"softwareName", "Old"}, {"companyName", "ACME"}, {"versionText", "1.0"}}},
      {"flags", QJsonObject{{"registerUninstaller", true}}},
      {"deviceBuilds", QJsonArray{build("old.arm")}},
      {"install", QJsonObject{{"files", QJsonArray{QJsonObject{{"source", "old.txt"}}}}}},
      {"scripts", QJsonObject{{"uninstallBefore", script({R"(DEVICE_BUILD "%B%")", R"(MESSAGE "Old" "build %B%" "INFORMATION")"})}}},
  };
  const QJsonObject newProduct{
      {"product", QJsonObject{{"softwareName", "Demo"}, {"companyName", "ACME"}}},
      {"deviceBuilds", QJsonArray{build("demo.arm")}},
      {"scripts", QJsonObject{{"start", script({R"(REMOVE_PRODUCT "%R%" "Old" "ACME")", R"(DEVICE_BUILD "%Mine%")",
                                                R"(MESSAGE "Demo" "%R% %Mine%" "INFORMATION")"})}}},
  };
  std::string newErr;
  // Old is installed first, then the new setup removes it; newErr ends holding the second run's
  // standard error.
  for (const auto& [name, description] : {std::pair{"old", oldProduct}, std::pair{"new", newProduct}}) {
    WriteFileBytes(dir_ / (std::string(name) + ".json"), QJsonDocument(description).toJson().toStdString());
    ASSERT_NO_FATAL_FAILURE(Build(name));
    const ProgramRun run = Run(dir_ / ("setup-" + std::string(name)));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    newErr = run.err;
  }
  // The old product's message comes first, from its uninstall script run inside REMOVE_PRODUCT,
  // showing old.arm; the new setup then shows %R% as 2 and its own demo.arm.
  EXPECT_EQ(Lines(newErr, "messagebox: "),
            (std::vector<std::string>{"Old\tbuild old.arm", "Demo\t2 demo.arm"}));
  // The removal also took the old product's installed file off the desktop.
  EXPECT_FALSE(Machine::Desktop().Files().Exists(u"C:\\Program Files\\ACME\\Old\\old.txt"));
}

}  // namespace
