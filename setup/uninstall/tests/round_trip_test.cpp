// Install then uninstall through the real programs: an installer built by setupbuild carrying
// the uninstaller, run unattended on a fresh desktop, then removed as the desktop's
// Add/Remove Programs would (cemachine uninstall). The desktop's files, folders and registry
// are listed before and after and compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

#include "platform/machine/machine.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "setup/tests/trace_pipe.h"
#include "setup/uninstall/uninstaller.h"

namespace {

namespace fsys = std::filesystem;
namespace reg = platform::registry;
using platform::testing::NewTempDir;
using platform::testing::ProgramOptions;
using platform::testing::ProgramRun;
using platform::testing::ReadFileBytes;
using platform::testing::RunProgram;
using platform::testing::WriteFileBytes;
using platform::text::WideToUtf8;

// Every folder and file of the desktop's drive (with its bytes) and every registry key and
// value, one line each, sorted.
std::string Listing(platform::machine::Machine& m) {
  std::vector<std::string> lines;
  for (const auto& entry : fsys::recursive_directory_iterator(m.FilesRoot())) {
    const std::string rel = fsys::relative(entry.path(), m.FilesRoot()).string();
    if (entry.is_directory()) {
      lines.push_back("dir  " + rel);
    } else {
      const std::string bytes = ReadFileBytes(entry.path());
      lines.push_back("file " + rel + " " + std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes)));
    }
  }
  auto& registry = m.Registry();
  std::function<void(reg::Root, const std::u16string&)> walk = [&](reg::Root root, const std::u16string& key) {
    const std::string name = WideToUtf8(reg::RootName(root) + u"\\" + key);
    lines.push_back("key  " + name);
    for (const auto& v : registry.Values(root, key).value_or(std::vector<reg::Value>{})) {
      std::string data(v.data.begin(), v.data.end());
      lines.push_back("val  " + name + " [" + WideToUtf8(v.name) + "] " + std::to_string(v.type) + " " +
                      std::to_string(std::hash<std::string>{}(data)));
    }
    for (const auto& sub : registry.Subkeys(root, key).value_or(std::vector<std::u16string>{})) {
      walk(root, key.empty() ? sub : key + u"\\" + sub);
    }
  };
  for (auto root : {reg::Root::ClassesRoot, reg::Root::CurrentUser, reg::Root::LocalMachine}) walk(root, u"");
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> MessageLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("messagebox: ", 0) == 0) lines.push_back(l);
  }
  return lines;
}

class RoundTripTest : public ::testing::Test {
 protected:
  RoundTripTest() : dir_(NewTempDir("roundtrip")), desktopRoot_(NewTempDir("desktop")) {
    desktop_ = platform::machine::Machine::OpenAt(platform::machine::Kind::Desktop, desktopRoot_);
    WriteFileBytes(dir_ / "app.exe", std::string(150000, 'a'));
    WriteFileBytes(dir_ / "readme.txt", "read me\n");
    WriteFileBytes(dir_ / "common.dll", std::string(1000, 'c'));
    std::string files;
    for (int i = 0; i < 10; ++i) {
      const std::string name = "data" + std::to_string(i) + ".bin";
      WriteFileBytes(dir_ / name, std::string(200000 + static_cast<std::size_t>(i), static_cast<char>('a' + i)));
      files += R"(, {"source": ")" + name + R"(", "component": "main", "destination": "%InstallDir%\\data\\"})";
    }
    dataFiles_ = files;
  }

  // The demo package: files in two folders, a shared file when asked for, a desktop shortcut,
  // an uninstaller shortcut in the program group, registry values, and the uninstaller.
  void Build(bool sharedFile) {
    std::string json = R"({
      "product": {"softwareName": "Demo", "companyName": "ACME", "setupTypes": ["main, uninstaller"],
                  "versionText": "1.0"},
      "flags": {"registerUninstaller": true},
      "components": [{"name": "main"}, {"name": "uninstaller"}],
      "install": {"files": [
        {"source": "app.exe", "component": "main"},
        {"source": "readme.txt", "component": "main", "destination": "%InstallDir%\\docs\\"},
        {"source": ")" + std::string(QLNUNINST_EXE) + R"(", "name": "QLNUNINST.DAT", "component": "uninstaller"})";
    if (sharedFile) json += R"(, {"source": "common.dll", "component": "main", "optionBytes": [1]})";
    json += dataFiles_ + R"(]},
      "shortcuts": [
        {"name": "Demo", "target": "%InstallDir%\\app.exe", "folder": "%DesktopDir%", "component": "main"},
        {"name": "Uninstall Demo", "target": "Uninstaller", "folder": "%ProgramGroupDir%", "component": "uninstaller"}],
      "registry": [
        {"root": "HKEY_LOCAL_MACHINE", "key": "Software\\ACME\\Demo", "type": 1, "valueName": "Path", "data": "%InstallDir%"},
        {"root": "HKEY_CURRENT_USER", "key": "Software\\ACME\\Demo\\Settings", "type": 4, "valueName": "Runs", "data": "3"}]
    })";
    BuildInstaller("setup-demo", json);
  }

  // Builds dir_/NAME from the description JSON.
  void BuildInstaller(const std::string& name, const std::string& json) {
    WriteFileBytes(dir_ / (name + ".json"), json);
    const ProgramRun build =
        RunProgram({SETUPBUILD_EXE, (dir_ / (name + ".json")).string(), "-o", (dir_ / name).string(), "--stub", SETUP_EXE});
    ASSERT_EQ(build.exitCode, 0) << build.err;
  }
  // The setup's trace goes to dir_/NAME.trace.
  std::pair<std::string, std::string> Traced(const std::string& name) {
    return {"CESUITE_SETUP_TRACE", (dir_ / (name + ".trace")).string()};
  }
  std::vector<std::string> TraceLines(const std::string& name, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(dir_ / (name + ".trace")));
    for (std::string l; std::getline(in, l);) {
      if (l.rfind(prefix, 0) == 0) lines.push_back(l);
    }
    return lines;
  }

  // A program run unattended on this test's desktop, with the environment added.
  ProgramRun Run(const std::vector<std::string>& argv, std::vector<std::pair<std::string, std::string>> environment = {}) {
    ProgramOptions options;
    options.environment = std::move(environment);
    options.environment.insert(options.environment.end(), {{"CESUITE_DESKTOP", desktopRoot_.string()},
                                                           {"CESUITE_UNATTENDED", "1"},
                                                           {"QT_QPA_PLATFORM", "offscreen"}});
    return RunProgram(argv, options);
  }
  ProgramRun Install() { return Run({(dir_ / "setup-demo").string()}); }
  ProgramRun Uninstall() { return Run({CEMACHINE_EXE, "--at", desktopRoot_.string(), "uninstall", "ACME Demo"}); }
  bool Exists(std::u16string_view path) { return desktop_->Files().Exists(path); }

  fsys::path dir_, desktopRoot_;
  std::string dataFiles_;
  std::unique_ptr<platform::machine::Machine> desktop_;
};

TEST_F(RoundTripTest, UninstallLeavesTheDesktopAsBeforeTheInstall) {
  Build(false);
  const std::string before = Listing(*desktop_);
  const ProgramRun install = Install();
  ASSERT_EQ(install.exitCode, 0) << install.err;
  ASSERT_TRUE(Exists(u"C:\\Program Files\\ACME\\Demo\\data\\data9.bin"));
  ASSERT_TRUE(Exists(u"C:\\Windows\\qlnuninst.exe"));
  // A file of the product changed after the install goes like the others.
  WriteFileBytes(*desktop_->Files().Resolve(u"C:\\Program Files\\ACME\\Demo\\docs\\readme.txt"), "edited by the user\n");

  const ProgramRun uninstall = Uninstall();
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err;
  EXPECT_EQ(MessageLines(uninstall.err),
            (std::vector<std::string>{"messagebox: Demo Uninstaller\tDo you want to uninstall Demo from Desktop?",
                                      "messagebox: Demo Uninstaller\tUninstall completed with success."}));
  // The uninstaller removes itself like any installed file.
  EXPECT_EQ(Listing(*desktop_), before);
}

TEST_F(RoundTripTest, ASharedFileAnsweredNoStays) {
  Build(true);
  const std::string before = Listing(*desktop_);
  const ProgramRun install = Install();
  ASSERT_EQ(install.exitCode, 0) << install.err;
  const ProgramRun uninstall = Uninstall();
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err;
  const auto lines = MessageLines(uninstall.err);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "messagebox: Demo Uninstaller\tC:\\Program Files\\ACME\\Demo\\common.dll is a shared file. "
                      "Do you want to delete this file?");
  EXPECT_EQ(lines[2], "messagebox: Demo Uninstaller\tUninstall can not delete all Demo items.\\n"
                      "C:\\Program Files\\ACME\\Demo\\\\n"
                      "C:\\Program Files\\ACME\\");
  EXPECT_TRUE(Exists(u"C:\\Program Files\\ACME\\Demo\\common.dll"));
  EXPECT_FALSE(Exists(u"C:\\Program Files\\ACME\\Demo\\app.exe"));
  EXPECT_FALSE(desktop_->Registry().KeyExists(reg::Root::LocalMachine,
                                              u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ACME Demo"));
  // Taking the kept file away by hand leaves the desktop as it was.
  ASSERT_TRUE(desktop_->Files().DeleteFile(u"C:\\Program Files\\ACME\\Demo\\common.dll"));
  ASSERT_TRUE(desktop_->Files().RemoveDirectory(u"C:\\Program Files\\ACME\\Demo"));
  ASSERT_TRUE(desktop_->Files().RemoveDirectory(u"C:\\Program Files\\ACME"));
  EXPECT_EQ(Listing(*desktop_), before);
}

// An install killed in the middle of its files has no Add/Remove Programs entry yet, but its
// uninstall data lists what it wrote: the uninstaller started on that data removes it all.
TEST_F(RoundTripTest, AHalfInstalledProductIsRemoved) {
  Build(false);
  const std::string before = Listing(*desktop_);
  ASSERT_TRUE(setup::testing::KillAfterTraceLines(
      dir_ / "setup-demo", dir_ / "trace.fifo",
      {{"CESUITE_DESKTOP", desktopRoot_.string()}, {"CESUITE_UNATTENDED", "1"}, {"QT_QPA_PLATFORM", "offscreen"}},
      dir_ / "install.err", "installed ", 5))
      << "the install ended by itself: " << ReadFileBytes(dir_ / "install.err");
  ASSERT_TRUE(Exists(u"C:\\Program Files\\ACME\\Demo\\uninst.dat"));
  ASSERT_FALSE(Exists(u"C:\\Program Files\\ACME\\Demo\\data\\data9.bin"));

  // The uninstaller as the package carries it (the copy outside the desktop: the half
  // install may not have reached it).
  const ProgramRun uninstall = Run({QLNUNINST_EXE, "C:\\Program Files\\ACME\\Demo\\uninst.dat"});
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err;
  EXPECT_EQ(MessageLines(uninstall.err).back(),
            "messagebox: Demo Uninstaller\tUninstall completed with success.");
  // The killed setup could not remove its own temporary folder; that is no part of the product.
  const fsys::path temp = *desktop_->Files().Resolve(u"C:\\users\\user\\Temp");
  for (const auto& entry : fsys::directory_iterator(temp)) {
    ASSERT_EQ(entry.path().filename().string().rfind("qln", 0), 0u) << entry.path();
    fsys::remove_all(entry.path());
  }
  EXPECT_EQ(Listing(*desktop_), before);
}

// A maintenance install: the product installed with components a and b, then installed again
// starting from that selection (REUSE PREVIOUS SELECTION) with b left out. b's file, folder,
// shortcut and registry value go, a's stay, the data file lists a only, and removing the
// product afterwards leaves the desktop as it was before the first install.
TEST_F(RoundTripTest, AMaintenanceInstallRemovesTheComponentsLeftOut) {
  WriteFileBytes(dir_ / "a.txt", "component a");
  WriteFileBytes(dir_ / "b.txt", "component b");
  // Installed before: the selection of the previous install, then setup type 1 (a only).
  const char* start[] = {
      R"(IS_INSTALLED \"%Had%\" \"Demo\" \"ACME\")",
      R"(IF \"M\" WHEN \"%Had%=1|\")",
      R"(REUSE_PREVIOUS_SELECTION)",
      R"(SET \"%SetupType%\" \"1\")",
      R"(END_IF \"M\")",
  };
  std::string script;
  for (const char* line : start) script += std::string(script.empty() ? "" : ", ") + "\"" + line + "\"";
  const std::string json = R"({
    "product": {"softwareName": "Demo", "companyName": "ACME", "setupTypes": ["a, b, uninstaller", "a, uninstaller"],
                "versionText": "1.0"},
    "flags": {"registerUninstaller": true},
    "components": [{"name": "a"}, {"name": "b"}, {"name": "uninstaller"}],
    "install": {"files": [
      {"source": "a.txt", "component": "a"},
      {"source": "b.txt", "component": "b", "destination": "%InstallDir%\\b\\"},
      {"source": ")" + std::string(QLNUNINST_EXE) + R"(", "name": "QLNUNINST.DAT", "component": "uninstaller"}]},
    "shortcuts": [
      {"name": "A", "target": "%InstallDir%\\a.txt", "folder": "%DesktopDir%", "component": "a"},
      {"name": "B", "target": "%InstallDir%\\b\\b.txt", "folder": "%DesktopDir%", "component": "b"}],
    "registry": [
      {"root": "HKEY_CURRENT_USER", "key": "Software\\ACME\\Demo", "type": 1, "valueName": "A", "data": "a", "component": "a"},
      {"root": "HKEY_CURRENT_USER", "key": "Software\\ACME\\Demo\\B", "type": 1, "valueName": "B", "data": "b", "component": "b"}],
    "scripts": {"start": [)" + script + R"(]}
  })";
  BuildInstaller("setup-demo", json);
  const std::string before = Listing(*desktop_);

  const ProgramRun install = Install();
  ASSERT_EQ(install.exitCode, 0) << install.err;
  const std::u16string d = u"C:\\Program Files\\ACME\\Demo";
  ASSERT_TRUE(Exists(d + u"\\b\\b.txt"));
  ASSERT_TRUE(Exists(u"C:\\users\\user\\Desktop\\B.lnk"));

  const std::string trace = (dir_ / "trace").string();
  const ProgramRun maintenance = Run({(dir_ / "setup-demo").string()}, {{"CESUITE_SETUP_TRACE", trace}});
  ASSERT_EQ(maintenance.exitCode, 0) << maintenance.err;
  EXPECT_NE(ReadFileBytes(trace).find("removing components b\n"), std::string::npos) << ReadFileBytes(trace);
  EXPECT_EQ(ReadFileBytes(trace).find("not deleted"), std::string::npos) << ReadFileBytes(trace);
  EXPECT_TRUE(Exists(d + u"\\a.txt"));
  EXPECT_TRUE(Exists(u"C:\\users\\user\\Desktop\\A.lnk"));
  EXPECT_FALSE(Exists(d + u"\\b\\b.txt"));
  EXPECT_FALSE(Exists(d + u"\\b"));
  EXPECT_FALSE(Exists(u"C:\\users\\user\\Desktop\\B.lnk"));
  auto& registry = desktop_->Registry();
  EXPECT_TRUE(registry.QueryValue(reg::Root::CurrentUser, u"Software\\ACME\\Demo", u"A").has_value());
  EXPECT_FALSE(registry.KeyExists(reg::Root::CurrentUser, u"Software\\ACME\\Demo\\B"));

  // The data file lists a's things once each and nothing of b, and still ends with itself.
  const auto data = setup::uninstall::ParseUninstallData(ReadFileBytes(*desktop_->Files().Resolve(d + u"\\uninst.dat")));
  EXPECT_EQ(data.header.text, "a, uninstaller");
  std::vector<std::string> named;
  for (const auto& item : data.log) {
    named.push_back(item.kind == setup::engine::TUninstItem::kRegistryValue ? item.reg.key + "|" + item.reg.valueName
                                                                            : item.path);
  }
  for (const auto& name : named) {
    EXPECT_EQ(std::count(named.begin(), named.end(), name), 1) << name;
    EXPECT_EQ(name.find("b.txt"), std::string::npos) << name;
    EXPECT_EQ(name.find("B.lnk"), std::string::npos) << name;
    EXPECT_EQ(name.find("Demo\\B"), std::string::npos) << name;
  }
  for (const char* wanted : {"C:\\Program Files\\ACME\\Demo\\a.txt", "C:\\users\\user\\Desktop\\A.lnk", "Software\\ACME\\Demo|A"}) {
    EXPECT_EQ(std::count(named.begin(), named.end(), wanted), 1) << wanted;
  }
  ASSERT_FALSE(named.empty());
  EXPECT_EQ(named.back(), "C:\\Program Files\\ACME\\Demo\\uninst.dat");

  const ProgramRun uninstall = Uninstall();
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err;
  EXPECT_EQ(MessageLines(uninstall.err).back(), "messagebox: Demo Uninstaller\tUninstall completed with success.");
  EXPECT_EQ(Listing(*desktop_), before);
}

// A start script that removes the previous version of its own product (command 58) before the
// new version installs: the old files and values go, the new ones come, and removing the new
// version leaves the desktop as before the first install.
TEST_F(RoundTripTest, AStartScriptRemovesThePreviousVersionBeforeInstalling) {
  WriteFileBytes(dir_ / "old.txt", "version 1");
  WriteFileBytes(dir_ / "new.txt", "version 2");
  auto version = [](const std::string& number, const std::string& file, const std::string& start) {
    return R"({
      "product": {"softwareName": "Demo", "companyName": "ACME", "setupTypes": ["main, uninstaller"],
                  "versionText": ")" + number + R"("},
      "flags": {"registerUninstaller": true},
      "components": [{"name": "main"}, {"name": "uninstaller"}],
      "install": {"files": [{"source": ")" + file + R"(", "component": "main"},
        {"source": ")" + std::string(QLNUNINST_EXE) + R"(", "name": "QLNUNINST.DAT", "component": "uninstaller"}]},
      "registry": [{"root": "HKEY_CURRENT_USER", "key": "Software\\ACME\\Demo", "type": 1, "valueName": ")" + file +
           R"(", "data": ")" + number + R"(", "component": "main"}],
      "scripts": {"start": [)" + start + R"(]}
    })";
  };
  BuildInstaller("setup-1", version("1.0", "old.txt", ""));
  BuildInstaller("setup-2", version("2.0", "new.txt",
                                    R"("REMOVE_PRODUCT \"%Removed%\" \"Demo\" \"ACME\"", )"
                                    R"("MESSAGE \"Removed\" \"%Removed%\" \"INFORMATION\"")"));
  const std::string before = Listing(*desktop_);
  const ProgramRun install1 = Run({(dir_ / "setup-1").string()});
  ASSERT_EQ(install1.exitCode, 0) << install1.err;
  const std::u16string d = u"C:\\Program Files\\ACME\\Demo";
  ASSERT_TRUE(Exists(d + u"\\old.txt"));

  const ProgramRun install2 = Run({(dir_ / "setup-2").string()}, {Traced("setup-2")});
  ASSERT_EQ(install2.exitCode, 0) << install2.err;
  // Removed ("2": the data listed items) before the install of version 2 began.
  EXPECT_EQ(MessageLines(install2.err), std::vector<std::string>{"messagebox: Removed\t2"});
  EXPECT_EQ(TraceLines("setup-2", "not deleted"), std::vector<std::string>{});
  EXPECT_FALSE(Exists(d + u"\\old.txt"));
  EXPECT_TRUE(Exists(d + u"\\new.txt"));
  auto& registry = desktop_->Registry();
  EXPECT_FALSE(registry.QueryValue(reg::Root::CurrentUser, u"Software\\ACME\\Demo", u"old.txt").has_value());
  EXPECT_TRUE(registry.QueryValue(reg::Root::CurrentUser, u"Software\\ACME\\Demo", u"new.txt").has_value());
  const auto data = setup::uninstall::ParseUninstallData(ReadFileBytes(*desktop_->Files().Resolve(d + u"\\uninst.dat")));
  for (const auto& item : data.log) EXPECT_EQ(item.path.find("old.txt"), std::string::npos) << item.path;

  const ProgramRun uninstall = Uninstall();
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err;
  EXPECT_EQ(Listing(*desktop_), before);
}

// Command 58 from a page's script: what could not be removed (the folders of a shared file
// the user kept) is listed in the page's not-deleted list; the screenshot shows the lines.
TEST_F(RoundTripTest, NotDeletedLinesOfARemovalShowInThePagesList) {
  WriteFileBytes(dir_ / "common.dll", std::string(1000, 'c'));
  BuildInstaller("setup-old", R"({
    "product": {"softwareName": "Old", "companyName": "ACME", "setupTypes": ["main"], "versionText": "1.0"},
    "flags": {"registerUninstaller": true},
    "components": [{"name": "main"}],
    "install": {"files": [{"source": "common.dll", "component": "main", "optionBytes": [1]}]}
  })");
  BuildInstaller("setup-new", R"({
    "product": {"softwareName": "Demo", "companyName": "ACME"},
    "dialogs": [
      {"name": "Removed", "title": "Removing the old product", "width": 480, "height": 300,
       "controls": [
         {"kind": "label", "left": 16, "top": 12, "width": 440, "height": 20, "texts": ["Result %Removed%. These could not be removed:"]},
         {"kind": "list", "subKind": 12, "left": 16, "top": 40, "width": 448, "height": 180, "texts": [""]},
         {"kind": "button", "left": 384, "top": 250, "width": 80, "height": 26, "texts": ["&Finish", "", "2"], "script": ["FINISH_WIZARD"]}
       ],
       "scripts": {"entering": ["REMOVE_PRODUCT \"%Removed%\" \"Old\" \"ACME\""]}}
    ]
  })");
  const ProgramRun installOld = Run({(dir_ / "setup-old").string()});
  ASSERT_EQ(installOld.exitCode, 0) << installOld.err;
  ASSERT_TRUE(Exists(u"C:\\Program Files\\ACME\\Old\\common.dll"));

  const fsys::path shots = dir_ / "shots";
  const ProgramRun installNew =
      Run({(dir_ / "setup-new").string()}, {Traced("setup-new"), {"CESUITE_SCREENSHOTS", shots.string()}});
  ASSERT_EQ(installNew.exitCode, 0) << installNew.err;
  // The shared file was kept (the prompt's default, No); its folders stayed and are listed.
  EXPECT_TRUE(Exists(u"C:\\Program Files\\ACME\\Old\\common.dll"));
  EXPECT_EQ(TraceLines("setup-new", "not deleted: "),
            (std::vector<std::string>{"not deleted: C:\\Program Files\\ACME\\Old\\", "not deleted: C:\\Program Files\\ACME\\"}));
  bool shot = false;
  for (const auto& entry : fsys::directory_iterator(shots)) {
    if (entry.path().filename().string().find("-Removed.png") != std::string::npos) shot = true;
  }
  EXPECT_TRUE(shot) << "no screenshot of the page";
}


// Registry changes a hostile package may carry. Names over the system's limits and a root
// that is none of the three are refused with a message that says why and are not listed for
// the uninstaller; "..", runs of backslashes and control characters are plain names, written
// in the machine's registry and removed again by the uninstall, which leaves the desktop as it
// was. Nothing but the machine's own files changes on the host.
TEST_F(RoundTripTest, HostileRegistryChangesAreRefusedOrWrittenAndRemovedInsideTheMachine) {
  const std::string longKey(256, 'k');
  const std::string longName(16384, 'v');
  BuildInstaller("setup-demo", R"({
    "product": {"softwareName": "Demo", "companyName": "ACME", "setupTypes": ["main, uninstaller"]},
    "flags": {"registerUninstaller": true},
    "components": [{"name": "main"}, {"name": "uninstaller"}],
    "install": {"files": [{"source": "readme.txt", "component": "main"},
      {"source": ")" + std::string(QLNUNINST_EXE) + R"(", "name": "QLNUNINST.DAT", "component": "uninstaller"}]},
    "registry": [
      {"root": 1, "key": "Software\\)" + longKey + R"(", "type": 1, "valueName": "v", "data": "x"},
      {"root": 1, "key": "Software\\ACME", "type": 1, "valueName": ")" + longName + R"(", "data": "x"},
      {"root": 7, "key": "Software\\ACME", "type": 4, "valueName": "Root7", "data": "1"},
      {"root": 255, "key": "", "type": 0, "valueName": "", "data": ""},
      {"root": 1, "key": "Software\\..\\..\\..\\escape", "type": 1, "valueName": "..\\..\\up", "data": "x"},
      {"root": 2, "key": "\\\\\\\\Software\\\\\\\\ACME\\\\\\\\", "type": 4, "valueName": "\\\\\\\\", "data": "2"},
      {"root": 0, "key": "escape\u0001ctl", "type": 1, "valueName": "\u001f", "data": "x"}]
  })");
  const std::string before = Listing(*desktop_);
  const fsys::path scratch = platform::testing::ScratchDir();
  auto hostFiles = [&] {
    std::set<std::string> out;
    for (auto it = fsys::recursive_directory_iterator(scratch); it != fsys::recursive_directory_iterator(); ++it) {
      if (it->path() == desktopRoot_ || it->path() == dir_) {
        it.disable_recursion_pending();
        continue;
      }
      out.insert(it->path().string());
    }
    return out;
  };
  const auto hostBefore = hostFiles();
  const ProgramRun install = Install();
  ASSERT_EQ(install.exitCode, 0) << install.err;
  const std::string head = "messagebox: Demo\tSetup cannot write the registry value ";
  EXPECT_EQ(MessageLines(install.err),
            (std::vector<std::string>{
                head + "\"v\" of HKEY_CURRENT_USER\\Software\\" + std::string(71, 'k') + "\u2026: a key name of 256 characters is longer than 255.",
                head + "\"" + std::string(80, 'v') + "\u2026\" of HKEY_CURRENT_USER\\Software\\ACME: a value name of 16384 characters is longer than 16383.",
                head + "\"Root7\" of root 7\\Software\\ACME: the package names registry root 7, which is not 0 "
                       "(HKEY_CLASSES_ROOT), 1 (HKEY_CURRENT_USER) or 2 (HKEY_LOCAL_MACHINE).",
                head + "\"\" of root 255\\: the package names registry root 255, which is not 0 (HKEY_CLASSES_ROOT), 1 "
                       "(HKEY_CURRENT_USER) or 2 (HKEY_LOCAL_MACHINE).",
            }));
  auto& registry = desktop_->Registry();
  EXPECT_TRUE(registry.QueryValue(reg::Root::CurrentUser, u"Software\\..\\..\\..\\escape", u"..\\..\\up"));
  EXPECT_FALSE(registry.KeyExists(reg::Root::CurrentUser, u"escape"));
  EXPECT_TRUE(registry.QueryValue(reg::Root::LocalMachine, u"Software\\ACME", u"\\\\\\\\"));  // four backslashes
  EXPECT_TRUE(registry.QueryValue(reg::Root::ClassesRoot, u"escape\x01" u"ctl", u"\x1f"));
  EXPECT_FALSE(registry.QueryValue(reg::Root::LocalMachine, u"Software\\ACME", u"Root7"));
  EXPECT_EQ(hostFiles(), hostBefore);

  const ProgramRun uninstall = Uninstall();
  ASSERT_EQ(uninstall.exitCode, 0) << uninstall.err;
  EXPECT_EQ(MessageLines(uninstall.err),
            (std::vector<std::string>{"messagebox: Demo Uninstaller\tDo you want to uninstall Demo from Desktop?",
                                      "messagebox: Demo Uninstaller\tUninstall completed with success."}));
  EXPECT_EQ(Listing(*desktop_), before);
  EXPECT_EQ(hostFiles(), hostBefore);
}

}  // namespace
