// Whole-program runs of the install: installers built by setupbuild, run unattended on this
// test's fresh desktop machine, install their files, shortcuts, registry values, the
// Add/Remove Programs entry and "uninst.dat".
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>

#include "platform/fs/tests/pe_fixture.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "setup/engine/variables.h"
#include "setup/tests/trace_pipe.h"
#include "setup/tests/uninst_reader.h"

namespace fsys = std::filesystem;
namespace reg = platform::registry;
using platform::testing::NewTempDir;
using platform::testing::ProgramOptions;
using platform::testing::ProgramOutput;
using platform::testing::ProgramRun;
using platform::testing::ReadFileBytes;
using platform::testing::RunProgram;
using platform::testing::WriteFileBytes;
using setup::engine::TUninstItem;

namespace {

// Returns the lines of the text that start with the prefix: rfind(prefix, 0) can only match at
// position 0, so it is a prefix test. It picks the "messagebox:" lines from a run's stderr and the
// "appmgr" or "installed" lines from a trace file.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// A minimal executable image whose file version has the given major number, so Pe(1), Pe(2) and
// Pe(3) compare as older, middle and newer in the version-based overwrite checks.
std::string Pe(std::uint16_t major) {
  platform::fs::testing::PeOptions options;
  options.fileVersion = {major, 0, 0, 0};
  return platform::fs::testing::MakePe(options);
}

class InstallProgramTest : public ::testing::Test {
 protected:
  // desktop_ refers to the desktop machine that the installer process writes into; the test reads
  // its files and registry afterwards to see what the run did.
  InstallProgramTest() : dir_(NewTempDir("install")), desktop_(platform::machine::Machine::Desktop()) {}

  // setupbuild on a JSON description (sources in dir_): the installer dir_/setup-demo.
  ProgramRun BuildRun(const std::string& json) {
    // Writes the description to demo.json and runs the builder with the setup program as its stub.
    // The result is returned rather than checked, so the hostile-path test can accept a refusal.
    WriteFileBytes(dir_ / "demo.json", json);
    return RunProgram(
        {SETUPBUILD_EXE, (dir_ / "demo.json").string(), "-o", (dir_ / "setup-demo").string(), "--stub", SETUP_EXE});
  }
  // Stops the helper with the builder's stderr in the failure message when the build does not
  // succeed.
  void Build(const std::string& json) {
    const ProgramRun build = BuildRun(json);
    ASSERT_EQ(build.exitCode, 0) << build.err;
  }
  // Runs the installer unattended with the environment added; its stderr stays in err_.
  int Run(const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    // The unattended flag is appended after the caller's entries. Unattended runs take each
    // message box's default answer and write the box to stderr as "messagebox: caption<TAB>text",
    // which the tests match.
    ProgramOptions options;
    options.environment = environment;
    options.environment.emplace_back("CESUITE_UNATTENDED", "1");
    const ProgramRun run = RunProgram({(dir_ / "setup-demo").string()}, options);
    err_ = run.err;
    return run.exitCode;
  }
  // The cemachine tool's install-activesync on this test's desktop.
  static int InstallActiveSync() { return RunProgram({CEMACHINE_EXE, "install-activesync"}).exitCode; }
  // Maps a Windows path on the desktop machine to its host file; the optional is dereferenced
  // unchecked, so callers only pass paths that resolve, all on drive C: here.
  fsys::path Host(std::u16string_view path) { return *desktop_.Files().Resolve(path); }
  bool Exists(std::u16string_view path) { return desktop_.Files().FileExists(path); }
  // Reads a registry value as text, decoding with code page 65001 (UTF-8). A missing value gives
  // nullopt, so comparing it with an expected string fails visibly instead of matching an empty
  // text.
  std::optional<std::u16string> Text(reg::Root root, std::u16string_view key, std::u16string_view name) {
    auto value = desktop_.Registry().QueryValue(root, key, name);
    if (!value) return std::nullopt;
    return setup::engine::RegistryValueText(*value, 65001);
  }

  fsys::path dir_;
  platform::machine::Machine& desktop_;
  std::string err_;  // what the last run wrote to stderr
};

// The only setup type selects main and uninstaller, so extra is left out. cond.txt's condition
// compares the software name with Other and is false, and so is the condition 1=2 on the Never
// value. old.exe and new.exe use kind 8, which the test shows comparing versions with the files
// already there.
constexpr char kDemo[] = R"({
  "product": {"softwareName": "Demo", "companyName": "ACME", "description": "Demo tools",
              "setupTypes": ["main, uninstaller"], "versionText": "1.0", "contact": "help@acme.example"},
  "flags": {"registerUninstaller": true},
  "components": [{"name": "main"}, {"name": "extra"}, {"name": "uninstaller"}],
  "directoryVariables": ["%InstallDir%\\"],
  "install": {"files": [
    {"source": "app.exe", "component": "main"},
    {"source": "extra.txt", "component": "extra"},
    {"source": "cond.txt", "component": "main", "condition": "%SoftwareName%=Other|"},
    {"source": "old.exe", "component": "main", "kind": 8},
    {"source": "new.exe", "component": "main", "kind": 8},
    {"source": "QLNUNINST.DAT", "component": "uninstaller"},
    {"source": "demo.ico", "component": "main"}]},
  "shortcuts": [
    {"name": "Demo", "target": "%InstallDir%\\app.exe", "arguments": "--start", "description": "Run the demo",
     "folder": "%DesktopDir%", "component": "main"},
    {"name": "Uninstall Demo", "target": "Uninstaller", "folder": "%ProgramGroupDir%", "component": "uninstaller"},
    {"name": "Extra", "target": "%InstallDir%\\extra.txt", "folder": "%DesktopDir%", "component": "extra"}],
  "registry": [
    {"root": "HKEY_LOCAL_MACHINE", "key": "Software\\ACME\\Demo", "type": 1, "valueName": "Path", "data": "%InstallDir%"},
    {"root": "HKEY_CURRENT_USER", "key": "Software\\ACME\\Demo", "type": 4, "valueName": "Runs", "data": "3"},
    {"root": "HKEY_CURRENT_USER", "key": "Software\\ACME\\Demo", "type": 1, "valueName": "Never", "data": "x",
     "condition": "1=2|"}]
})";

// Before the run the install folder already holds an older old.exe (Pe(1)), which gets replaced,
// and a newer new.exe (Pe(3)), which is kept because the prompt's default answer keeps it, with no
// .qlnnew copy left behind.
TEST_F(InstallProgramTest, APackageWithoutPagesInstallsEverythingItsRulesSelect) {
  WriteFileBytes(dir_ / "app.exe", Pe(2));
  WriteFileBytes(dir_ / "extra.txt", "extra");
  WriteFileBytes(dir_ / "cond.txt", "conditional");
  WriteFileBytes(dir_ / "old.exe", Pe(2));
  WriteFileBytes(dir_ / "new.exe", Pe(2));
  WriteFileBytes(dir_ / "QLNUNINST.DAT", "uninstaller program");
  WriteFileBytes(dir_ / "demo.ico", std::string("\0\0\1\0", 4));
  Build(kDemo);
  // Already there: an older old.exe (replaced) and a newer new.exe (kept).
  const std::u16string installDir = u"C:\\Program Files\\ACME\\Demo";
  ASSERT_TRUE(desktop_.Files().CreateDirectories(installDir));
  WriteFileBytes(Host(installDir) / "old.exe", Pe(1));
  WriteFileBytes(Host(installDir) / "new.exe", Pe(3));

  ASSERT_EQ(Run(), 0) << err_;
  // The package's new.exe is older than the one there: the prompt asks, and its default keeps it.
  EXPECT_EQ(Lines(err_, "messagebox:"),
            std::vector<std::string>{"messagebox: Demo\tThe file C:\\Program Files\\ACME\\Demo\\new.exe already exists. "
                                     "Do you want to replace this file with a older version?"});

  EXPECT_EQ(ReadFileBytes(Host(installDir + u"\\app.exe")), Pe(2));
  EXPECT_EQ(ReadFileBytes(Host(installDir + u"\\old.exe")), Pe(2));
  EXPECT_EQ(ReadFileBytes(Host(installDir + u"\\new.exe")), Pe(3));
  EXPECT_FALSE(Exists(installDir + u"\\new.exe.qlnnew"));
  EXPECT_FALSE(Exists(installDir + u"\\extra.txt"));  // component not selected
  EXPECT_FALSE(Exists(installDir + u"\\cond.txt"));   // condition false
  // The uninstaller component's file is written to the Windows folder under the name
  // qlnuninst.exe.
  EXPECT_EQ(ReadFileBytes(Host(u"C:\\Windows\\qlnuninst.exe")), "uninstaller program");
  // Add/Remove Programs can start it: the desktop's programs are files marked runnable.
  EXPECT_EQ(access(Host(u"C:\\Windows\\qlnuninst.exe").c_str(), X_OK), 0);
  EXPECT_NE(access(Host(u"C:\\Program Files\\ACME\\Demo\\app.exe").c_str(), X_OK), 0) << "only the uninstaller";

  // Shortcuts, read back by lnkinfo.
  const std::string app = ProgramOutput({"lnkinfo", Host(u"C:\\users\\user\\Desktop\\Demo.lnk").string()});
  EXPECT_NE(app.find("Local path\t\t\t: C:\\Program Files\\ACME\\Demo\\app.exe"), std::string::npos) << app;
  EXPECT_NE(app.find("Command line arguments\t\t: --start"), std::string::npos) << app;
  EXPECT_NE(app.find("Working directory\t\t: C:\\Program Files\\ACME\\Demo"), std::string::npos) << app;
  const fsys::path uninstallLink = Host(u"C:\\users\\user\\Start Menu\\Programs\\Demo\\Uninstall Demo.lnk");
  const std::string un = ProgramOutput({"lnkinfo", uninstallLink.string()});
  EXPECT_NE(un.find("Local path\t\t\t: C:\\Windows\\qlnuninst.exe"), std::string::npos) << un;
  // The uninstall shortcut runs the uninstaller with the quoted path of uninst.dat as its
  // argument.
  EXPECT_NE(un.find("Command line arguments\t\t: \"C:\\Program Files\\ACME\\Demo\\uninst.dat\""), std::string::npos) << un;
  EXPECT_FALSE(Exists(u"C:\\users\\user\\Desktop\\Extra.lnk"));

  // Registry: texts stored as UTF-16 with their NUL.
  auto path = desktop_.Registry().QueryValue(reg::Root::LocalMachine, u"Software\\ACME\\Demo", u"Path");
  ASSERT_TRUE(path);
  // The raw data must match WideString's bytes exactly, so the stored text carries its terminating
  // NUL.
  EXPECT_EQ(path->data, reg::WideString(u"", installDir).data);
  auto runs = desktop_.Registry().QueryValue(reg::Root::CurrentUser, u"Software\\ACME\\Demo", u"Runs");
  ASSERT_TRUE(runs);
  // Type 4 with data "3" is stored as the number 3, not as text.
  EXPECT_EQ(reg::DataAsDword(*runs), 3u);
  EXPECT_FALSE(desktop_.Registry().QueryValue(reg::Root::CurrentUser, u"Software\\ACME\\Demo", u"Never"));

  // Add/Remove Programs.
  const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ACME Demo";
  // The Add/Remove Programs values that carry text. InstallLocation keeps a trailing backslash,
  // and UninstallString quotes both the uninstaller and the data file.
  const std::pair<const char16_t*, std::u16string> values[] = {
      {u"DisplayName", u"ACME Demo"},
      {u"UninstallString", u"\"C:\\Windows\\qlnuninst.exe\" \"" + installDir + u"\\uninst.dat\""},
      {u"DisplayVersion", u"1.0"},
      {u"Contact", u"help@acme.example"},
      {u"Comments", u"Demo tools"},
      {u"InstallLocation", installDir + u"\\"},
      {u"Publisher", u"ACME"},
      {u"DisplayIcon", installDir + u"\\demo.ico"},
  };
  // Each value is read as text; the value name is converted to UTF-8 so a failure says which one
  // it was.
  for (const auto& [name, expected] : values) EXPECT_EQ(Text(reg::Root::LocalMachine, key, name), expected) << platform::text::WideToUtf8(name);

  // uninst.dat, field by field.
  auto data = setup::testing::ReadUninst(ReadFileBytes(Host(installDir + u"\\uninst.dat")));
  EXPECT_EQ(data.magic, "hUNS");
  EXPECT_EQ(data.header.softwareName, "Demo");
  EXPECT_EQ(data.header.description, "Demo tools");
  EXPECT_EQ(data.header.companyName, "ACME");
  ASSERT_EQ(data.header.messages.size(), 30u);
  EXPECT_EQ(data.header.messages[0], "%SoftwareName% Uninstaller");  // message 36
  EXPECT_EQ(data.header.messages[29], "Destination File");           // message 68
  EXPECT_EQ(data.header.iconPath, "C:\\Program Files\\ACME\\Demo\\demo.ico");
  EXPECT_EQ(data.unread, 0u);
  std::vector<std::pair<int, std::string>> log;
  // Each log entry becomes a pair of its kind and a key: registry entries (kind 5) as
  // "key|valueName", all the others by path.
  for (const auto& item : data.log) log.emplace_back(item.kind, item.kind == 5 ? item.reg.key + "|" + item.reg.valueName : item.path);
  const std::string d = "C:\\Program Files\\ACME\\Demo";
  const std::string k = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ACME Demo|";
  // The log order: the install folder, the files in install order (new.exe is missing because it
  // was kept, extra.txt and cond.txt because they were not installed), the Start Menu folder, the
  // two shortcuts, the two registry values (Never is missing because its condition is false),
  // every Add/Remove Programs value including ones the package left empty, and last uninst.dat
  // itself.
  const std::vector<std::pair<int, std::string>> expected = {
      {4, d},
      {1, d + "\\app.exe"},
      {1, d + "\\old.exe"},
      {1, "C:\\Windows\\qlnuninst.exe"},
      {1, d + "\\demo.ico"},
      {4, "C:\\users\\user\\Start Menu\\Programs\\Demo"},
      {0, "C:\\users\\user\\Desktop\\Demo.lnk"},
      {0, "C:\\users\\user\\Start Menu\\Programs\\Demo\\Uninstall Demo.lnk"},
      {5, "Software\\ACME\\Demo|Path"},
      {5, "Software\\ACME\\Demo|Runs"},
      {5, k + "DisplayName"}, {5, k + "UninstallString"}, {5, k + "DisplayVersion"}, {5, k + "URLInfoAbout"},
      {5, k + "HelpLink"}, {5, k + "URLUpdateInfo"}, {5, k + "Contact"}, {5, k + "Comments"},
      {5, k + "InstallLocation"}, {5, k + "InstallSource"}, {5, k + "Publisher"}, {5, k + "DisplayIcon"},
      {2, d + "\\uninst.dat"},
  };
  EXPECT_EQ(log, expected);
  ASSERT_GE(data.log.size(), 2u);
  // The second log entry, app.exe, carries its file entry's texts, and the third of them is the
  // component name.
  EXPECT_EQ(data.log[1].file.texts[2], "main");  // the file entry travels with the file
  // Entry 9 is the Runs value; its root, type 4 and data "3" are kept as the package gave them.
  EXPECT_EQ(data.log[9].reg.root, 1);
  EXPECT_EQ(data.log[9].reg.type, 4u);
  EXPECT_EQ(data.log[9].reg.data, "3");
}

// 5000000 bytes are required; 4000000 free ends the run with exit code 1, message 13 and nothing
// installed. With exactly 5000000 free the run goes through, so free space equal to the required
// size is enough.
TEST_F(InstallProgramTest, TooLittleDiskSpaceShowsMessage13AndEndsTheRun) {
  WriteFileBytes(dir_ / "app.exe", Pe(2));
  Build(R"({"product": {"softwareName": "Demo", "companyName": "ACME"}, "installSize": 5000000,
            "install": {"files": [{"source": "app.exe"}]}})");
  desktop_.SetSetting("disk-free", "4000000");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Lines(err_, "messagebox:"),
            std::vector<std::string>{"messagebox: Demo\tDrive C: have not space to install Demo. Setup cannot continue "
                                     "and will now exit."});
  EXPECT_FALSE(Exists(u"C:\\Program Files\\ACME\\Demo\\app.exe"));
  desktop_.SetSetting("disk-free", "5000000");
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Exists(u"C:\\Program Files\\ACME\\Demo\\app.exe"));
}

// The whole way to the device: a desktop with the synchronisation software, a package with a
// desktop file, a shortcut, a registry value, a main device cabinet, a second device group
// and the uninstaller; the application manager puts the cabinets' files on the device.
TEST_F(InstallProgramTest, DeviceCabinetsGoThroughTheApplicationManagerToTheDevice) {
  // The application manager path needs the synchronisation software on the desktop, so it is
  // installed first.
  ASSERT_EQ(InstallActiveSync(), 0);
  WriteFileBytes(dir_ / "app.exe", Pe(1));
  WriteFileBytes(dir_ / "demo.ico", std::string("\0\0\1\0", 4));
  WriteFileBytes(dir_ / "QLNUNINST.DAT", "uninstaller program");
  WriteFileBytes(dir_ / "device.exe", "device program");
  WriteFileBytes(dir_ / "tool.exe", "device tool");
  // The builder's --cab mode packs cabinets; "tool.exe=sub\tool.exe" stores the file under the
  // name after the '='.
  ASSERT_EQ(RunProgram({SETUPBUILD_EXE, "--cab", (dir_ / "demo.cab").string(), (dir_ / "device.exe").string()}).exitCode, 0);
  ASSERT_EQ(RunProgram({SETUPBUILD_EXE, "--cab", (dir_ / "tools.cab").string(), (dir_ / "tool.exe").string() + "=sub\\tool.exe"})
                .exitCode,
            0);
  Build(R"({
    "product": {"softwareName": "Demo", "companyName": "ACME", "description": "Demo tools", "setupTypes": ["main, uninstaller"]},
    "flags": {"registerUninstaller": true},
    "components": [{"name": "main"}, {"name": "uninstaller"}],
    "install": {"mainDeviceFile": "demo.cab",
                "deviceGroups": [{"name": "Tools", "description": "Device tools", "destination": "%InstallDir%\\",
                                  "cabFiles": "tools.cab"}],
                "files": [{"source": "app.exe", "component": "main"}, {"source": "demo.ico", "component": "main"},
                          {"source": "demo.cab", "component": "main"}, {"source": "tools.cab", "component": "main"},
                          {"source": "QLNUNINST.DAT", "component": "uninstaller"}]},
    "shortcuts": [{"name": "Demo", "target": "%InstallDir%\\app.exe", "folder": "%DesktopDir%"}],
    "registry": [{"root": "HKEY_CURRENT_USER", "key": "Software\\ACME\\Demo", "type": 1, "valueName": "Folder",
                  "data": "%InstallDir%"}]
  })");
  // The trace variable makes the run write a trace file, which is checked below for the manager's
  // start and end lines.
  ASSERT_EQ(Run({{"CESUITE_SETUP_TRACE", (dir_ / "trace").string()}}), 0) << err_;
  EXPECT_EQ(Lines(err_, "messagebox:"), std::vector<std::string>{}) << err_;

  const std::string d = "C:\\Program Files\\ACME\\Demo";
  const std::u16string installDir = u"C:\\Program Files\\ACME\\Demo";
  EXPECT_EQ(ReadFileBytes(Host(installDir + u"\\app.exe")), Pe(1));
  EXPECT_NE(ProgramOutput({"lnkinfo", Host(u"C:\\users\\user\\Desktop\\Demo.lnk").string()})
                .find("Local path\t\t\t: C:\\Program Files\\ACME\\Demo\\app.exe"),
            std::string::npos);
  EXPECT_EQ(Text(reg::Root::CurrentUser, u"Software\\ACME\\Demo", u"Folder"), installDir);
  EXPECT_EQ(Text(reg::Root::LocalMachine, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ACME Demo",
                 u"DisplayName"),
            u"ACME Demo");

  // One INI file per group, the first with the Uninstall line, CR LF lines.
  auto ini = [](const std::string& name, const std::string& description, const std::string& extra,
                const std::string& cabs) {
    std::string rule = ";" + std::string(50, '=');
    return rule + "\r\n; " + name + ".ini\r\n;\r\n; Quillon Setup: desktop installer for handheld software\r\n"
           "; Copyright (C) Quillon Setup authors\r\n; Device cabinets are installed by the application manager.\r\n"
           ";\r\n; Setup created by ACME with\r\n; Quillon Setup\r\n" + rule + "\r\n\r\n[CEAppManager]\r\n"
           "Version = 1.0\r\nComponent = " + name + "\r\n\r\n[" + name + "]\r\nDescription = \"" + description +
           "\"\r\n" + extra + "IconFile = \"demo.ico\"\r\nCabFiles = " + cabs + "\r\n";
  };
  EXPECT_EQ(ReadFileBytes(Host(installDir + u"\\Demo.ini")), ini("Demo", "Demo tools", "Uninstall = \"ACME Demo\"\r\n", "demo.cab"));
  EXPECT_EQ(ReadFileBytes(Host(installDir + u"\\Tools.ini")), ini("Tools", "Device tools", "", "tools.cab"));

  // The manager was started once, with both files, and ended well.
  EXPECT_EQ(Lines(ReadFileBytes(dir_ / "trace"), "appmgr"),
            (std::vector<std::string>{"appmgr \"C:\\Program Files\\Microsoft ActiveSync\\CEAPPMGR.EXE\" \"" + d +
                                          "\\Demo.ini\" \"" + d + "\\Tools.ini\"",
                                      "appmgr ended 0"}));
  // On the device machine each cabinet's file ends up under \Program Files\<group name>.
  auto& device = platform::machine::Machine::Device();
  EXPECT_EQ(ReadFileBytes(*device.Files().Resolve(u"\\Program Files\\Demo\\device.exe")), "device program");
  EXPECT_EQ(ReadFileBytes(*device.Files().Resolve(u"\\Program Files\\Tools\\tool.exe")), "device tool");
  // Each installed application is marked on the device with Instl set to 1.
  for (const char16_t* app : {u"Software\\Apps\\ACME Demo", u"Software\\Apps\\ACME Tools"}) {
    auto installed = device.Registry().QueryValue(reg::Root::LocalMachine, app, u"Instl");
    ASSERT_TRUE(installed) << platform::text::WideToUtf8(app);
    EXPECT_EQ(reg::DataAsDword(*installed), 1u);
  }

  // uninst.dat lists the INI files and ends with itself.
  auto data = setup::testing::ReadUninst(ReadFileBytes(Host(installDir + u"\\uninst.dat")));
  // The created-file entries are exactly the two INI files in group order, followed by the data
  // file itself.
  std::vector<std::string> created;
  for (const auto& item : data.log) {
    if (item.kind == TUninstItem::kCreatedFile) created.push_back(item.path);
  }
  EXPECT_EQ(created, (std::vector<std::string>{d + "\\Demo.ini", d + "\\Tools.ini", d + "\\uninst.dat"}));
  ASSERT_FALSE(data.log.empty());
  // The company folder was made on the way to the install folder: it is listed first, so the
  // uninstaller removes it last (when empty).
  EXPECT_EQ(data.log.front().kind, TUninstItem::kDirectory);
  EXPECT_EQ(data.log.front().path, "C:\\Program Files\\ACME");
  EXPECT_EQ(data.log.back().path, d + "\\uninst.dat");
}

// With no device groups and no main device file, no INI file is written and no manager is started;
// the trace shows only the one installed file.
TEST_F(InstallProgramTest, APackageWithoutDeviceGroupsStartsNoApplicationManager) {
  ASSERT_EQ(InstallActiveSync(), 0);
  WriteFileBytes(dir_ / "app.exe", Pe(1));
  Build(R"({"product": {"softwareName": "Demo", "companyName": "ACME"}, "install": {"files": [{"source": "app.exe"}]}})");
  ASSERT_EQ(Run({{"CESUITE_SETUP_TRACE", (dir_ / "trace").string()}}), 0) << err_;
  EXPECT_TRUE(Exists(u"C:\\Program Files\\ACME\\Demo\\app.exe"));
  EXPECT_EQ(Lines(ReadFileBytes(dir_ / "trace"), "installed"),
            std::vector<std::string>{"installed C:\\Program Files\\ACME\\Demo\\app.exe"});
  EXPECT_EQ(Lines(ReadFileBytes(dir_ / "trace"), "appmgr"), std::vector<std::string>{});
  // A wildcard search that finds nothing does not return ok, which shows no INI file was written.
  EXPECT_FALSE(desktop_.Files().FindFirst(u"C:\\Program Files\\ACME\\Demo\\*.ini").ok());
}

// Palm: the handheld's files go to the install folder of every user named in %HotSyncUser%,
// each user's install flag is raised, and the conduit is registered and listed for removal.
TEST_F(InstallProgramTest, PalmFilesGoToEachNamedUserAndTheConduitIsRegistered) {
  // Prepares the handheld sync software's keys on the desktop: the last user name, the Core path
  // pointing at C:\Palm, and the manager key under which the install flags are raised.
  auto& r = desktop_.Registry();
  const std::u16string base = u"Software\\Palm Computing\\Pilot Desktop";
  r.SetValue(reg::Root::CurrentUser, base + u"\\Preferences", reg::WideString(u"LastUserName", u"Bob"));
  r.SetValue(reg::Root::CurrentUser, base + u"\\Core", reg::WideString(u"Path", u"C:\\Palm"));
  r.CreateKey(reg::Root::CurrentUser, base + u"\\HotSync Manager");
  ASSERT_TRUE(desktop_.Files().CreateDirectories(u"C:\\Palm"));
  // Builds one user record: the id, three zero bytes, the name's length and the name, the folder's
  // length and the folder, then a NUL. The folder is the user's subfolder under C:\Palm, where
  // that user's Install folder lies.
  auto record = [](int id, const std::string& name, const std::string& folder) {
    return std::string{static_cast<char>(id), '\0', '\0', '\0', static_cast<char>(name.size())} + name +
           static_cast<char>(folder.size()) + folder + '\0';
  };
  WriteFileBytes(Host(u"C:\\Palm\\users.dat"),
                 std::string(1, '\2') + std::string(12, '\0') + record(11, "Ann", "AnnA") + "\x01\x80" + record(12, "Bob", "BobB"));
  WriteFileBytes(dir_ / "app.prc", "palm application");
  WriteFileBytes(dir_ / "readme.txt", "desktop only");
  // The start script first shows %HotSyncUser% and %IsHotSyncInstalled% and only then sets the
  // user list to both users, so the message shows the starting values: the last user name and 1.
  Build(R"({"product": {"softwareName": "Demo", "companyName": "ACME"}, "flags": {"registerUninstaller": true},
            "scripts": {"start": ["MESSAGE \"Palm\" \"%HotSyncUser%|%IsHotSyncInstalled%\" \"\"",
                                  "SET \"%HotSyncUser%\" \"Ann, Bob\""]},
            "conduits": [{"creator": "demo", "conduit": "%InstallDir%\\demo.dll", "name": "Demo", "priority": 2}],
            "install": {"files": [{"source": "app.prc"}, {"source": "readme.txt"}]}})");
  ASSERT_EQ(Run(), 0) << err_;
  EXPECT_EQ(Lines(err_, "messagebox:"), std::vector<std::string>{"messagebox: Palm\tBob|1"});
  // Only the handheld file goes to each user's Install folder; the desktop-only readme.txt does
  // not.
  EXPECT_EQ(ReadFileBytes(Host(u"C:\\Palm\\AnnA\\Install\\app.prc")), "palm application");
  EXPECT_EQ(ReadFileBytes(Host(u"C:\\Palm\\BobB\\Install\\app.prc")), "palm application");
  EXPECT_FALSE(Exists(u"C:\\Palm\\AnnA\\Install\\readme.txt"));
  // Each user's flag is named Install plus the record's id, so ids 11 and 12 give Install11 and
  // Install12, each set to 1.
  for (const char16_t* flag : {u"Install11", u"Install12"}) {
    auto v = r.QueryValue(reg::Root::CurrentUser, base + u"\\HotSync Manager", flag);
    ASSERT_TRUE(v);
    EXPECT_EQ(reg::DataAsDword(*v), 1u);
  }
  // The conduit is registered under Application0 with %InstallDir% expanded in its path.
  EXPECT_EQ(Text(reg::Root::CurrentUser, base + u"\\Application0", u"Conduit"),
            u"C:\\Program Files\\ACME\\Demo\\demo.dll");
  auto data = setup::testing::ReadUninst(ReadFileBytes(Host(u"C:\\Program Files\\ACME\\Demo\\uninst.dat")));
  int conduits = 0;
  // Counts the text entries whose path is the creator "demo"; exactly one means the conduit is
  // listed for removal once.
  for (const auto& item : data.log) conduits += item.kind == TUninstItem::kText && item.path == "demo";
  EXPECT_EQ(conduits, 1);
}

// The install archive in volumes beside the installer, and overwrite mode 9 by the files'
// dates: a newer package file replaces, the same date keeps, an older one asks (No keeps).
TEST_F(InstallProgramTest, VolumesBesideTheInstallerAndOverwriteByDate) {
  // Bytes that do not compress, so the archive needs several volumes.
  std::string big(300000, '\0');
  // A linear congruential generator with a fixed seed fills the buffer from the top byte of its
  // state, so the bytes barely compress yet are the same on every run. With 300000 such bytes and
  // a volume size of 100000, the archive must spill into at least .001 and .002.
  std::uint32_t seed = 12345;
  for (char& c : big) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  WriteFileBytes(dir_ / "big.bin", big);
  for (const char* name : {"newer.txt", "same.txt", "older.txt"}) WriteFileBytes(dir_ / name, std::string("package ") + name);
  Build(R"({"product": {"softwareName": "Demo", "companyName": "ACME"}, "volumeSize": 100000,
            "install": {"files": [{"source": "big.bin"},
              {"source": "newer.txt", "kind": 9, "date": "2024-06-01 12:00:00"},
              {"source": "same.txt", "kind": 9, "date": "2024-06-01 12:00:00"},
              {"source": "older.txt", "kind": 9, "date": "2024-06-01 12:00:00"}]}})");
  ASSERT_TRUE(fsys::exists(dir_ / "setup-demo.001"));
  ASSERT_TRUE(fsys::exists(dir_ / "setup-demo.002"));
  const std::u16string installDir = u"C:\\Program Files\\ACME\\Demo";
  ASSERT_TRUE(desktop_.Files().CreateDirectories(installDir));
  // Existing files dated before, at and after the package's date (local time, as DOS dates are).
  auto stamp = [&](const char* name, const char* when) {
    const fsys::path host = Host(installDir + u"\\" + platform::text::Utf8ToWide(name));
    WriteFileBytes(host, "existing");
    std::tm local{};
    std::istringstream text(when);
    text >> std::get_time(&local, "%Y-%m-%d %H:%M:%S");
    ASSERT_FALSE(text.fail()) << when;
    local.tm_isdst = -1;  // whichever is in force on that day
    fsys::last_write_time(host, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&local))));
  };
  // The three existing files are dated a month before, at the same instant as, and a month after
  // the package's date for the files.
  stamp("newer.txt", "2024-05-01 12:00:00");
  stamp("same.txt", "2024-06-01 12:00:00");
  stamp("older.txt", "2024-07-01 12:00:00");
  ASSERT_EQ(Run(), 0) << err_;
  EXPECT_TRUE(ReadFileBytes(Host(installDir + u"\\big.bin")) == big);
  EXPECT_EQ(ReadFileBytes(Host(installDir + u"\\newer.txt")), "package newer.txt");
  EXPECT_EQ(ReadFileBytes(Host(installDir + u"\\same.txt")), "existing");
  EXPECT_EQ(ReadFileBytes(Host(installDir + u"\\older.txt")), "existing");
  // Only the case where the package file is older asks; the unattended default answer keeps the
  // existing file.
  EXPECT_EQ(Lines(err_, "messagebox:"),
            std::vector<std::string>{"messagebox: Demo\tThe file C:\\Program Files\\ACME\\Demo\\older.txt already exists. "
                                     "Do you want to replace this file with a older version?"});
}

// A component with an archive of its own: its files are restored from that archive when the
// component is selected, and the archive is passed over when it is not.
TEST_F(InstallProgramTest, ComponentsWithTheirOwnArchives) {
  // extra and docs each have an archive of their own, and the setup type selects main and extra,
  // so docs' archive should be passed over.
  WriteFileBytes(dir_ / "main.txt", "main file");
  WriteFileBytes(dir_ / "extra.txt", "extra file");
  WriteFileBytes(dir_ / "docs.txt", "docs file");
  Build(R"({"product": {"softwareName": "Demo", "companyName": "ACME", "setupTypes": ["main, extra"]},
            "components": [{"name": "main"}, {"name": "extra", "archiveOffset": 1}, {"name": "docs", "archiveOffset": 1}],
            "install": {"files": [{"source": "main.txt", "component": "main"}, {"source": "extra.txt", "component": "extra"},
                                  {"source": "docs.txt", "component": "docs"}]}})");
  // The builder gave each own archive its true place, before the section table.
  const std::string dump = ProgramOutput({SETUPBUILD_EXE, "--dump", (dir_ / "setup-demo").string()});
  EXPECT_EQ(dump.find("\"archiveOffset\": 1,"), std::string::npos) << dump;
  ASSERT_EQ(Run({{"CESUITE_SETUP_TRACE", (dir_ / "trace").string()}}), 0) << err_;
  const std::u16string d = u"C:\\Program Files\\ACME\\Demo";
  EXPECT_EQ(ReadFileBytes(Host(d + u"\\main.txt")), "main file");
  EXPECT_EQ(ReadFileBytes(Host(d + u"\\extra.txt")), "extra file");
  EXPECT_FALSE(Exists(d + u"\\docs.txt"));
  // Exactly two installed lines, main.txt then extra.txt: nothing was restored from docs' archive.
  EXPECT_EQ(Lines(ReadFileBytes(dir_ / "trace"), "installed"),
            (std::vector<std::string>{"installed C:\\Program Files\\ACME\\Demo\\main.txt",
                                      "installed C:\\Program Files\\ACME\\Demo\\extra.txt"}));
}

// A volume that is not beside the installer is asked for in the next-disk window; without a
// person its default button looks once where the volume was expected and the run gives up.
TEST_F(InstallProgramTest, AMissingVolumeIsAskedForInTheNextDiskWindow) {
  // 250000 bytes from the same kind of generator with another seed need at least two volumes of
  // 100000 bytes.
  std::string big(250000, '\0');
  std::uint32_t seed = 777;
  for (char& c : big) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  WriteFileBytes(dir_ / "big.bin", big);
  Build(R"({"product": {"softwareName": "Demo", "companyName": "ACME"}, "volumeSize": 100000,
            "install": {"files": [{"source": "big.bin"}]}})");
  ASSERT_TRUE(fsys::exists(dir_ / "setup-demo.002"));
  fsys::create_directories(dir_ / "elsewhere");
  // Moving the second volume away makes the run ask for it. The unattended default button looks
  // only where the volume was expected and then gives up.
  fsys::rename(dir_ / "setup-demo.002", dir_ / "elsewhere" / "setup-demo.002");
  fsys::create_directories(dir_ / "shots");
  // The screenshots variable makes the run save images of its windows into shots; one whose name
  // contains the next-disk form's name proves the window was shown.
  Run({{"CESUITE_SCREENSHOTS", (dir_ / "shots").string()}});
  EXPECT_EQ(Lines(err_, "messagebox:"),
            (std::vector<std::string>{"messagebox: Setup Needs the Next Disk\tPlease insert Disk 2 and click OK. If the files "
                                      "on this disk can be found in a folder other than the one displayed below, enter the "
                                      "correct path or click Browse.",
                                      "messagebox: Demo\tDisk 2 data not found in selected path."}));
  bool shot = false;
  for (const auto& entry : fsys::directory_iterator(dir_ / "shots")) {
    shot = shot || entry.path().filename().string().find("TfrmNeedDisk") != std::string::npos;
  }
  EXPECT_TRUE(shot);
  // big.bin must not hold the full content, since its second volume was never found.
  EXPECT_FALSE(ReadFileBytes(Host(u"C:\\Program Files\\ACME\\Demo\\big.bin")) == big);
}

// An install killed in the middle of its files leaves "uninst.dat" listing every file it
// wrote. The run's trace goes through a named pipe that this test reads one line at a time,
// so the install is stopped at a known place: after it reported its third file.
TEST_F(InstallProgramTest, AnInstallKilledInTheMiddleLeavesUninstallDataForEveryFileWritten) {
  // Twelve files of 200000 + i bytes, each filled with its own letter, so every file is distinct
  // and large enough that the install takes a while.
  std::string files = "[";
  for (int i = 0; i < 12; ++i) {
    const std::string name = "file" + std::to_string(i) + ".bin";
    WriteFileBytes(dir_ / name, std::string(200000 + static_cast<std::size_t>(i), static_cast<char>('a' + i)));
    files += std::string(i ? "," : "") + "{\"source\": \"" + name + "\"}";
  }
  files += "]";
  Build(R"({"product": {"softwareName": "Demo", "companyName": "ACME"}, "flags": {"registerUninstaller": true},
            "install": {"files": )" + files + "}}");
  // Runs the installer with its trace going to a named pipe, reads the pipe line by line and kills
  // the process after the third line starting with "installed ". It returns false when the run
  // ended on its own, which would leave nothing to check.
  ASSERT_TRUE(setup::testing::KillAfterTraceLines(dir_ / "setup-demo", dir_ / "trace.fifo",
                                                  {{"CESUITE_UNATTENDED", "1"}}, dir_ / "run.err", "installed ", 3))
      << "the install ended by itself: " << ReadFileBytes(dir_ / "run.err");

  const std::u16string installDir = u"C:\\Program Files\\ACME\\Demo";
  auto data = setup::testing::ReadUninst(ReadFileBytes(Host(installDir + u"\\uninst.dat")));
  std::set<std::string> listed;
  for (const auto& item : data.log) listed.insert(item.path);
  int written = 0;
  // Every file found in the install folder, apart from the data file itself, must be listed. At
  // least three must exist, because three were reported before the kill, and fewer than twelve
  // show the run was cut short.
  for (const auto& entry : fsys::directory_iterator(Host(installDir))) {
    const std::string name = entry.path().filename().string();
    if (name == "uninst.dat") continue;
    ++written;
    EXPECT_TRUE(listed.count("C:\\Program Files\\ACME\\Demo\\" + name)) << name;
  }
  EXPECT_GE(written, 3);
  EXPECT_LT(written, 12);  // it was stopped in the middle
  EXPECT_TRUE(listed.count("C:\\Program Files\\ACME\\Demo\\uninst.dat"));
}

// Every file and folder under `root` (relative path and size), leaving out the folders named.
std::set<std::string> Snapshot(const fsys::path& root, const std::vector<fsys::path>& leaveOut) {
  // The error_code overloads keep the walk from throwing on entries that vanish or cannot be read;
  // any error ends the walk with what was gathered so far. A left-out folder is neither recorded
  // nor entered, because disable_recursion_pending stops the descent before continue. Folders and
  // unreadable files get size 0, so the result is a set of "relative-path size" lines.
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fsys::recursive_directory_iterator(root, fsys::directory_options::skip_permission_denied, ec);
       it != fsys::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    bool skip = false;
    for (const auto& l : leaveOut) skip = skip || it->path() == l;
    if (skip) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code sizeError;
    auto size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
    out.insert(fsys::relative(it->path(), root).string() + " " + std::to_string(size));
  }
  return out;
}

// Names in a folder (not below it) that contain `part`.
std::set<std::string> NamesWith(const fsys::path& folder, const std::string& part) {
  // Looks one level deep only and returns full host paths; a folder that cannot be read gives an
  // empty set rather than an exception.
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& entry : fsys::directory_iterator(folder, ec))
    if (entry.path().filename().string().find(part) != std::string::npos) out.insert(entry.path().string());
  return out;
}

// Each case builds a package with one unsafe path in an install file, a shortcut folder or a setup
// file. If the builder refuses the package it must say why; otherwise the run's messages must
// match, and the host files around the machine must be the same after the run as before it.
TEST_F(InstallProgramTest, HostilePathsInAPackageWriteNothingOutsideTheMachine) {
  const std::string longName(300, 'n');
  // A host path beside the scratch folder, outside the machine's files, used as a destination as
  // it stands.
  const std::string hostAbsolute = (platform::testing::ScratchDir().parent_path() / "escape-abs").string();
  // What the run says about a path no file can have.
  const std::string box = "messagebox: Hostile\tSetup cannot create the file ";
  const std::string installDir = "C:\\Program Files\\ACME\\Hostile\\";
  const std::string badName = ": the path holds a name that Windows does not allow (a device name such as CON or NUL, a "
                              "control character, or one of : * ? \" < > |).";
  const std::string aboveRoot = ": the path leads above the root of its drive.";
  struct Case {
    const char* name;
    std::string file;      // the install file entry's fields
    std::string shortcut;  // a shortcut's folder, or ""
    std::vector<std::string> messages;  // the run's message boxes
    std::string setupFile = {};  // the fields of a setup file (unpacked by the start-up), or ""
  } cases[] = {
      {"dot-dot in a file name", R"("name": "..\\..\\..\\..\\..\\..\\escape-name.txt")", "", {}},
      {"dot-dot in a destination", R"("destination": "C:\\..\\..\\..\\..\\..\\escape-dir")", "",
       {box + "C:\\..\\..\\..\\..\\..\\escape-dir\\app.exe" + aboveRoot}},
      {"a host path as destination", R"("destination": ")" + hostAbsolute + R"(")", "", {}},
      {"forward slashes up", R"("name": "../../../../../../escape-slash.txt")", "", {}},
      {"a device name", R"("name": "CON")", "", {box + installDir + "CON" + badName}},
      {"a device name as folder", R"("destination": "C:\\AUX\\escape-aux")", "", {box + "C:\\AUX\\escape-aux\\app.exe" + badName}},
      {"a control character", R"("name": "escape\u0001ctl.txt")", "", {box + installDir + "escape\u2401ctl.txt" + badName}},
      {"an overlong name", R"("name": ")" + longName + R"(")", "",
       {box + installDir + longName + ": the path, or a name in it, is longer than Windows allows (255 characters for a name)."}},
      {"a file named ..", R"("name": "..")", "", {box + installDir + "..: the path does not end in a file name."}},
      {"another drive", R"("destination": "Q:\\escape-drive")", "", {box + "Q:\\escape-drive\\app.exe: the computer has no drive Q:."}},
      {"dot-dot in a shortcut folder", "", R"(C:\\..\\..\\..\\..\\..\\escape-links)",
       {box + "C:\\..\\..\\..\\..\\..\\escape-links\\escape.lnk" + aboveRoot}},
      {"a host path as shortcut folder", "", hostAbsolute, {}},
      {"a device name as shortcut folder", "", R"(C:\\PRN)", {box + "C:\\PRN\\escape.lnk" + badName}},
      {"dot-dot in a setup file's destination", "", "", {box + "C:\\..\\..\\..\\escape-setup\\app.exe" + aboveRoot},
       R"("destination": "C:\\..\\..\\..\\escape-setup")"},
      {"a device name as a setup file's name", "", "", {box + "C:\\Windows\\LPT1" + badName},
       R"("name": "LPT1", "destination": "%WinDir%")"},
      {"a host path as a setup file's destination", "", "", {}, R"("destination": ")" + hostAbsolute + R"(")"},
  };
  // scratch holds the machine and this test's folder; both are left out of the snapshots, since
  // the run is meant to write into the machine and the builder writes into dir_.
  const fsys::path scratch = platform::testing::ScratchDir();
  const fsys::path machine = desktop_.Root();
  WriteFileBytes(dir_ / "app.exe", Pe(2));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the description of one case: one install file, plus a shortcut or a setup file when
    // the case gives one.
    std::string json = R"({
  "product": {"softwareName": "Hostile", "companyName": "ACME", "setupTypes": ["main"], "versionText": "1.0"},
  "components": [{"name": "main"}],
  "directoryVariables": ["%InstallDir%\\"],
  "install": {"files": [{"source": "app.exe", "component": "main")" +
                       (c.file.empty() ? "" : ", " + c.file) + R"(}]})";
    if (!c.shortcut.empty())
      json += R"(, "shortcuts": [{"name": "escape", "target": "%InstallDir%\\app.exe", "folder": ")" + c.shortcut +
              R"(", "component": "main"}])";
    if (!c.setupFile.empty()) json += R"(, "setupFiles": [{"source": "app.exe", )" + c.setupFile + "}]";
    json += "}";
    const ProgramRun build = BuildRun(json);
    // A package the builder already refuses never runs, so its case only checks that the builder
    // explained why.
    if (build.exitCode != 0) {
      // Refused by the writer already: it must say why.
      std::cout << c.name << ": refused by the writer: " << build.err;
      EXPECT_FALSE(build.err.empty());
      continue;
    }
    // The host around the machine: the scratch folder (but the machine and this test's own
    // folder) and the names beside it.
    auto before = Snapshot(scratch, {machine, dir_});
    // Names containing "escape" beside the scratch folder are recorded before the run, so only new
    // ones count.
    auto besideBefore = NamesWith(scratch.parent_path(), "escape");
    int status = Run();
    std::cout << c.name << ": the install ended with " << status << ": " << err_ << "\n";
    // An empty expected list means the path was accepted without a message, which the snapshots
    // must then show was harmless. In the control-character case the message shows U+2401, the
    // visible symbol for that character, in its place.
    EXPECT_EQ(Lines(err_, "messagebox:"), c.messages);
    EXPECT_EQ(Snapshot(scratch, {machine, dir_}), before) << err_;
    EXPECT_EQ(NamesWith(scratch.parent_path(), "escape"), besideBefore);
    // Nothing named "escape" may appear beside the machine's own folder.
    EXPECT_TRUE(NamesWith(machine.parent_path(), "escape").empty());
    EXPECT_FALSE(fsys::exists(hostAbsolute));
    // Whatever went in stays below the machine's files.
    for (const auto& entry : fsys::recursive_directory_iterator(machine)) {
      if (entry.path().filename().string().find("escape") == std::string::npos) continue;
      EXPECT_TRUE(entry.path().string().starts_with(desktop_.FilesRoot().string())) << entry.path();
    }
  }
}

}  // namespace
