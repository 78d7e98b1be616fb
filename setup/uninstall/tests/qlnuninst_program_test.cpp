// Whole-program runs of the uninstaller, started directly and as the desktop's Add/Remove
// Programs would start it (cemachine uninstall), unattended, on desktops of the tests' own.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/machine/machine.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "setup/uninstall/uninstaller.h"
#include "tools/setupbuild/default_messages.h"
#include "tools/setupbuild/script_source.h"

namespace setup::uninstall {
namespace {

namespace fsys = std::filesystem;
namespace reg = platform::registry;
namespace fs = platform::fs;
using engine::TUninstItem;
using platform::testing::NewTempDir;
using platform::testing::ProgramOptions;
using platform::testing::ProgramRun;
using platform::testing::ReadFileBytes;

// The product's Add/Remove Programs entry under HKEY_LOCAL_MACHINE. Install writes its values here
// and logs each one, so a full uninstall leaves the key gone. cemachine lists and finds the
// product through this entry.
const std::u16string kArpKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ACME Demo";
// The data file's path in the narrow form the uninstaller takes on its command line. The tests
// convert it to UTF-16 when they reach the file through the machine.
const char* kData = "C:\\Program Files\\ACME\\Demo\\uninst.dat";

// The result of one program run: the exit code (-1 until a run sets it), only the stderr lines
// starting with "messagebox: ", and all of stdout.
struct Outcome {
  int code = -1;
  std::vector<std::string> lines;  // "messagebox: " lines
  std::string out;
};

class QlnuninstTest : public ::testing::Test {
 protected:
  // Every test gets its own empty desktop root and screenshot folder. The Machine is opened on
  // that root, so Write, Exists and the registry calls all act inside it and not on the host.
  QlnuninstTest() : root_(NewTempDir("desktop")), shots_(NewTempDir("shots")) {
    machine_ = platform::machine::Machine::OpenAt(platform::machine::Kind::Desktop, root_);
  }

  void Write(const std::u16string& path, const std::string& bytes = "data") {
    // The parent folders come from everything before the last backslash. For example, "C:\Program
    // Files\ACME\Demo\Docs\readme.txt" first creates "C:\Program Files\ACME\Demo\Docs".
    ASSERT_TRUE(machine_->Files().CreateDirectories(path.substr(0, path.rfind(u'\\'))));
    // CREATE_ALWAYS replaces an existing file. The damaged-data test relies on this to write the
    // truncated uninst.dat over the whole one.
    auto f = machine_->Files().Open(path, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Write(bytes.data(), bytes.size()));
  }
  bool Exists(const std::u16string& path) { return machine_->Files().Exists(path); }

  // What an install of the demo product leaves: its files, a registry value, its entry and
  // uninst.dat, and the uninstaller at C:\Windows\qlnuninst.exe.
  void Install(bool withSharedFile) {
    Write(u"C:\\Program Files\\ACME\\Demo\\demo.exe");
    Write(u"C:\\Program Files\\ACME\\Demo\\Docs\\readme.txt");
    machine_->Registry().SetValue(reg::Root::CurrentUser, u"Software\\ACME\\Demo", reg::WideString(u"Path", u"C:\\x"));
    // The log names the two product folders but not C:\Program Files\ACME. This is why the
    // cemachine test expects that folder to remain after a successful uninstall.
    std::vector<TUninstItem> log = {
        {TUninstItem::kDirectory, "C:\\Program Files\\ACME\\Demo", {}, {}},
        {TUninstItem::kDirectory, "C:\\Program Files\\ACME\\Demo\\Docs", {}, {}},
        {TUninstItem::kSharedFile, "C:\\Program Files\\ACME\\Demo\\demo.exe", {}, {}},
        {TUninstItem::kSharedFile, "C:\\Program Files\\ACME\\Demo\\Docs\\readme.txt", {}, {}},
    };
    if (withSharedFile) {
      Write(u"C:\\Program Files\\ACME\\Demo\\common.dll");
      log.push_back({TUninstItem::kSharedFile, "C:\\Program Files\\ACME\\Demo\\common.dll", {}, {}});
      // Only common.dll gets its first option byte set to 1. In the runs it is the one file that
      // brings up the shared-file question; the other kSharedFile entries are removed without
      // asking.
      log.back().file.optionBytes[0] = 1;
    }
    // One item is reused for every registry value. Root 1 matches the HKEY_CURRENT_USER value
    // written above, and the loop below switches it to 2 for HKEY_LOCAL_MACHINE.
    TUninstItem value{TUninstItem::kRegistryValue, {}, {}, {}};
    value.reg.root = 1;
    value.reg.key = "Software\\ACME\\Demo";
    value.reg.valueName = "Path";
    log.push_back(value);
    const std::pair<const char16_t*, std::u16string> entry[] = {
        {u"DisplayName", u"ACME Demo"},
        {u"DisplayVersion", u"1.0"},
        {u"UninstallString", u"\"C:\\Windows\\qlnuninst.exe\" \"C:\\Program Files\\ACME\\Demo\\uninst.dat\""}};
    // Each entry value is written to the machine and also logged with its key and name in UTF-8.
    // With all three logged, the uninstall can remove the whole entry key.
    for (const auto& [name, data] : entry) {
      machine_->Registry().SetValue(reg::Root::LocalMachine, kArpKey, reg::WideString(name, data));
      value.reg.root = 2;
      value.reg.key = platform::text::WideToUtf8(kArpKey);
      value.reg.valueName = platform::text::WideToUtf8(name);
      log.push_back(value);
    }
    // The data file lists itself last, as a created file, so the run removes uninst.dat too.
    log.push_back({TUninstItem::kCreatedFile, kData, {}, {}});

    engine::UninstallHeader h;
    h.softwareName = "Demo";
    h.companyName = "ACME";
    // The header gets one default message for each number from UninstallMessageNumbers, in that
    // order.
    for (int n : engine::UninstallMessageNumbers()) h.messages.push_back(setupbuild::DefaultMessages()[static_cast<std::size_t>(n)]);
    // The before and after scripts each show one box. %InstallDir% expands through the variables
    // line, giving "before: C:\Program Files\ACME\Demo" in the expected output.
    h.beforeScript = setupbuild::ParseScript({R"(MESSAGE "%SoftwareName%" "before: %InstallDir%")"});
    h.afterScript = setupbuild::ParseScript({R"(MESSAGE "%SoftwareName%" "after")"});
    h.variables = {"%InstallDir%=C:\\Program Files\\ACME\\Demo"};
    Write(u"C:\\Program Files\\ACME\\Demo\\uninst.dat", engine::FormatUninstallData(h, log));

    // Resolve gives the host path behind the desktop path. The built uninstaller is copied there
    // and made executable so cemachine can start it through the UninstallString.
    auto exe = machine_->Files().Resolve(u"C:\\Windows\\qlnuninst.exe");
    ASSERT_TRUE(exe);
    fsys::copy_file(QLNUNINST_EXE, *exe, fsys::copy_options::overwrite_existing);
    fsys::permissions(*exe, fsys::perms::owner_all | fsys::perms::group_read | fsys::perms::group_exec |
                                fsys::perms::others_read | fsys::perms::others_exec);
  }

  // The program run unattended on this test's desktop, with screenshots.
  Outcome Start(const std::vector<std::string>& argv) {
    ProgramOptions options;
    // CESUITE_DESKTOP points the program at this test's desktop. Unattended mode makes each
    // message box take its default answer, and the offscreen Qt platform needs no display.
    options.environment = {{"CESUITE_DESKTOP", root_.string()},
                           {"CESUITE_UNATTENDED", "1"},
                           {"CESUITE_SCREENSHOTS", shots_.string()},
                           {"QT_QPA_PLATFORM", "offscreen"}};
    const ProgramRun run = platform::testing::RunProgram(argv, options);
    Outcome r;
    r.code = run.exitCode;
    std::istringstream in(run.err);
    for (std::string l; std::getline(in, l);) {
      // rfind at position 0 acts as a prefix test, keeping only lines that begin with "messagebox:
      // ".
      if (l.rfind("messagebox: ", 0) == 0) r.lines.push_back(l);
    }
    r.out = run.out;
    return r;
  }
  // cemachine on this test's desktop.
  Outcome Cemachine(std::vector<std::string> arguments) {
    // Puts the cemachine path and "--at <root>" in front of the subcommand, so cemachine works on
    // this test's desktop.
    arguments.insert(arguments.begin(), {CEMACHINE_EXE, "--at", root_.string()});
    return Start(arguments);
  }

  fsys::path root_, shots_;
  std::unique_ptr<platform::machine::Machine> machine_;
};

TEST_F(QlnuninstTest, RemovesTheProductUnattended) {
  Install(true);
  Outcome r = Start({QLNUNINST_EXE, kData});
  EXPECT_EQ(r.code, 0);
  // The shared file's question answers No (its default): the file and its folder stay.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "messagebox: Demo Uninstaller\tDo you want to uninstall Demo from Desktop?",
                         "messagebox: Demo\tbefore: C:\\Program Files\\ACME\\Demo",
                         "messagebox: Demo Uninstaller\tC:\\Program Files\\ACME\\Demo\\common.dll is a shared file. "
                         "Do you want to delete this file?",
                         "messagebox: Demo\tafter",
                         "messagebox: Demo Uninstaller\tUninstall can not delete all Demo items.\\n"
                         "C:\\Program Files\\ACME\\Demo\\",
                     }));
  EXPECT_TRUE(Exists(u"C:\\Program Files\\ACME\\Demo\\common.dll"));
  EXPECT_FALSE(Exists(u"C:\\Program Files\\ACME\\Demo\\demo.exe"));
  EXPECT_FALSE(Exists(u"C:\\Program Files\\ACME\\Demo\\Docs"));
  EXPECT_FALSE(Exists(u"C:\\Program Files\\ACME\\Demo\\uninst.dat"));
  EXPECT_FALSE(machine_->Registry().KeyExists(reg::Root::CurrentUser, u"Software\\ACME"));
  EXPECT_FALSE(machine_->Registry().KeyExists(reg::Root::LocalMachine, kArpKey));
  // Files over 1000 bytes show that real images of the question and finished pages were written.
  for (const char* shot : {"qlnuninst-question.png", "qlnuninst-finished.png"}) {
    EXPECT_GT(fsys::file_size(shots_ / shot), 1000u) << shot;
  }
}

TEST_F(QlnuninstTest, DamagedDataIsRefusedBeforeAnythingGoes) {
  Install(false);
  std::string bytes = ReadFileBytes(*machine_->Files().Resolve(platform::text::Utf8ToWide(kData)));
  // Cutting the file to half its size makes the data unreadable. The run must then exit with 1
  // after a single box, leaving the product's files and its entry in place.
  bytes.resize(bytes.size() / 2);
  Write(platform::text::Utf8ToWide(kData), bytes);
  Outcome r = Start({QLNUNINST_EXE, kData});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.lines, std::vector<std::string>{"messagebox: Uninstaller\tInvalid Uninstaller Script."});
  EXPECT_TRUE(Exists(u"C:\\Program Files\\ACME\\Demo\\demo.exe"));
  EXPECT_TRUE(machine_->Registry().KeyExists(reg::Root::LocalMachine, kArpKey));
}

TEST_F(QlnuninstTest, CemachineListsAndUninstallsLikeAddRemovePrograms) {
  Install(false);
  Outcome listed = Cemachine({"programs"});
  EXPECT_EQ(listed.code, 0);
  // Each listed program is one line: display name, version and uninstall string, separated by
  // tabs.
  EXPECT_EQ(listed.out,
            "ACME Demo\t1.0\t\"C:\\Windows\\qlnuninst.exe\" \"C:\\Program Files\\ACME\\Demo\\uninst.dat\"\n");
  EXPECT_NE(Cemachine({"uninstall", "Other Product"}).code, 0);

  // The lowercase name still finds "ACME Demo", so the lookup ignores case. An unknown name gives
  // a nonzero exit code.
  Outcome r = Cemachine({"uninstall", "acme demo"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.lines.back(), "messagebox: Demo Uninstaller\tUninstall completed with success.");
  EXPECT_FALSE(Exists(u"C:\\Program Files\\ACME\\Demo"));
  EXPECT_TRUE(Exists(u"C:\\Program Files\\ACME"));
  // The entry is gone after the uninstall, so the listing is empty.
  EXPECT_EQ(Cemachine({"programs"}).out, "");
}

}  // namespace
}  // namespace setup::uninstall
