// The start-up sequence with a recording user interface.
#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "setup/startup/startup.h"
#include "setup/tests/packages.h"

namespace pk = setup::package;
namespace su = setup::startup;
namespace fsys = std::filesystem;
using platform::registry::Root;
using platform::testing::NewTempDir;
using platform::testing::WriteFileBytes;
using platform::text::WideToUtf8;

namespace {

// Converts UTF-16 text to UTF-8, so expectations can compare against narrow literals and gtest
// prints readable text when a check fails.
std::string U8(const std::u16string& s) { return WideToUtf8(s); }

fsys::path TempFolder() { return platform::machine::Machine::Desktop().FilesRoot() / "users" / "user" / "Temp"; }

// Returns the sorted relative paths of every entry below the folder, folders included, written
// with the host's '/' separator (for example "qln001/splash.bmp"). Sorting makes comparisons
// independent of the order in which the iterator walks. A folder that does not exist gives an
// empty list, so a check after clean-up passes whether the Temp folder was removed or only
// emptied.
std::vector<std::string> Listing(const fsys::path& folder) {
  std::vector<std::string> names;
  // Without this guard the recursive iterator would throw on a missing folder.
  if (!fsys::exists(folder)) return names;
  for (const auto& entry : fsys::recursive_directory_iterator(folder)) {
    names.push_back(fsys::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Stands in for the windows by recording each call. MessageBox always answers 1, Wait only adds up
// the requested milliseconds without sleeping, and Display reports a fixed 800 x 600 screen with
// 32 bits per pixel, so a run needs no screen and no real time.
class RecordingUi : public su::StartupUi {
 public:
  void SetTitle(const std::u16string& title) override {
    title_ = title;
    titles.push_back(U8(title));
  }
  std::u16string Title() const override { return title_; }
  int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned style) override {
    messages.push_back({U8(caption), U8(text), style});
    return 1;
  }
  // Takes a snapshot of the Temp folder at the moment the loader appears, which tells the tests
  // which unpacking pass has already run.
  void ShowLoader(const su::LoaderSettings& settings) override {
    loader = settings;
    filesAtLoader = Listing(TempFolder());
  }
  // Always claims the bitmap was shown, so the start-up goes on as if the splash were on screen;
  // the snapshot taken here shows what the first pass has written by then.
  bool ShowSplash(const fsys::path& bitmap, const std::u16string& caption) override {
    splashPath = bitmap;
    splashCaption = U8(caption);
    filesAtSplash = Listing(TempFolder());
    return true;
  }
  void Wait(int milliseconds) override { waited += milliseconds; }
  void ProcessEvents() override {}
  void CloseWindows() override { ++closed; }
  setup::engine::DisplayInfo Display() override { return {800, 600, 32}; }

  struct Shown {
    std::string caption, text;
    unsigned style;
  };
  std::vector<Shown> messages;
  std::vector<std::string> titles;
  std::optional<su::LoaderSettings> loader;
  fsys::path splashPath;
  std::string splashCaption;
  std::vector<std::string> filesAtLoader, filesAtSplash;
  int waited = 0;
  int closed = 0;

 private:
  std::u16string title_;
};

class StartupTest : public ::testing::Test {
 protected:
  // Writes the sources the package builder reads from dir_: a small 8 x 4 bitmap for the splash, a
  // text file and a 70000-byte file that is sent to a subfolder.
  StartupTest() : dir_(NewTempDir("startup")) {
    WriteFileBytes(dir_ / "splash.bmp", setup::testing::Bitmap(8, 4, 200, 0, 0));
    WriteFileBytes(dir_ / "readme.txt", "read me\n");
    WriteFileBytes(dir_ / "helper.dll", std::string(70000, 'h'));
  }

  // Builds the package from the JSON description into dir_/setup.pkg and runs that file as the
  // program itself.
  int Run(const std::string& json, std::function<int(su::Session&)> after = {}) {
    setup::testing::BuildPackage(json, dir_, dir_ / "setup.pkg");
    return RunFile(dir_ / "setup.pkg", std::move(after));
  }
  // programPath is set and programFile left empty, so the package is read from the same file the
  // run takes for the program; "/x" gives parameter 1 for the first test to read back.
  int RunFile(const fsys::path& file, std::function<int(su::Session&)> after = {}) {
    su::StartupOptions options;
    options.programPath = file;
    options.commandLine = {u"setup", u"/x"};
    options.afterStartup = std::move(after);
    return su::RunSetup(options, ui_);
  }

  fsys::path dir_;
  RecordingUi ui_;
};

// A splash bitmap is named, so the first pass unpacks it; no packageFont flag is given, so
// PackageFlags byte 6 stays zero and the loader receives the package font. The registry variable's
// default refers to %CompanyName%, and helper.dll's destination puts it in a bin subfolder.
const char* kValid = R"({
  "product": {"softwareName": "Demo", "companyName": "ACME"},
  "appearance": {"windowTitle": "%SoftwareName% Installer", "splashBitmap": "splash.bmp",
                 "font": {"face": "Serif", "size": 12}},
  "languages": [{"name": "English", "id": 1033, "default": true}],
  "variables": [{"name": "%Where%", "registry": {"root": 1, "key": "Software\\Nowhere", "data": "%CompanyName% files"}}],
  "setupFiles": [{"source": "readme.txt"}, {"source": "splash.bmp"},
                 {"source": "helper.dll", "destination": "%TempSetupDir%\\bin\\"}]
})";

// Parameter 0 must be %SourceDir% plus the file name in Windows form, with a drive letter and
// backslashes, even though the host path is a Unix one.
TEST_F(StartupTest, ParameterZeroIsTheProgramAsTheDesktopSeesIt) {
  std::u16string param0, param1, source;
  EXPECT_EQ(Run(kValid,
                [&](su::Session& session) {
                  // %CmdLineParam% expands to the command-line parameter whose index %CmdParamNum%
                  // currently holds, so the index is set before each expansion.
                  auto& v = *session.variables;
                  v.Set(u"%CmdParamNum%", u"0");
                  param0 = v.Expand(u"%CmdLineParam%");
                  v.Set(u"%CmdParamNum%", u"1");
                  param1 = v.Expand(u"%CmdLineParam%");
                  source = v.Expand(u"%SourceDir%");
                  return su::kExitOk;
                }),
            su::kExitOk);
  EXPECT_EQ(U8(param0), U8(source) + "\\setup.pkg");
  ASSERT_GE(param0.size(), 3u);
  EXPECT_EQ(param0[1], u':');  // a Windows path, not the host's
  EXPECT_EQ(U8(param1), "/x");
}

// Traces the two unpacking passes: at the loader only the empty qln001 folder exists, at the
// splash only splash.bmp has been written, and inside afterStartup all three setup files are
// present. Once afterStartup returns, its result 7 becomes the exit code and the folder is gone.
TEST_F(StartupTest, UnpacksTheSplashFirstThenTheRestAndRemovesEverything) {
  std::vector<std::string> during;
  std::string where, installDir, message;
  int code = Run(kValid, [&](su::Session& session) {
    during = Listing(TempFolder());
    where = U8(session.variables->Value(u"%Where%"));
    installDir = U8(session.variables->Value(u"%InstallDir%"));
    message = U8(session.Message(0));
    // All three unpacked files are registered with the session for deletion.
    EXPECT_EQ(session.TempFiles().size(), 3u);
    return 7;
  });
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(ui_.messages.empty());
  // The title starts as the built-in initial title and ends as the package's window title,
  // expanded to "Demo Installer".
  EXPECT_EQ(ui_.titles.front(), "Quillon Setup");
  EXPECT_EQ(ui_.titles.back(), "Demo Installer");

  ASSERT_TRUE(ui_.loader);
  EXPECT_EQ(U8(ui_.loader->text), "ACME Demo Setup is starting, please wait...");
  EXPECT_EQ(U8(ui_.loader->caption), "Demo Installer");
  EXPECT_TRUE(ui_.loader->besideSplash);
  ASSERT_TRUE(ui_.loader->packageFont);  // PackageFlags byte 6 is zero
  EXPECT_EQ(ui_.loader->packageFont->face, "Serif");

  // The loader is shown before any setup file is written; the folder itself already exists at that
  // point.
  EXPECT_EQ(ui_.filesAtLoader, (std::vector<std::string>{"qln001"}));
  EXPECT_EQ(ui_.filesAtSplash, (std::vector<std::string>{"qln001", "qln001/splash.bmp"}));
  EXPECT_EQ(ui_.splashPath, TempFolder() / "qln001" / "splash.bmp");
  EXPECT_EQ(ui_.splashCaption, "Demo Installer");
  // The summed waits of a run that shows a splash; the run without a splash waits 0.
  EXPECT_EQ(ui_.waited, 500);
  EXPECT_EQ(during, (std::vector<std::string>{"qln001", "qln001/bin", "qln001/bin/helper.dll", "qln001/readme.txt",
                                              "qln001/splash.bmp"}));
  EXPECT_EQ(where, "ACME files");  // a user variable's default sees the product names
  // The default install folder is built from the company and software names under C:\Program
  // Files.
  EXPECT_EQ(installDir, "C:\\Program Files\\ACME\\Demo");
  EXPECT_EQ(message, "OK");
  // The clean-up removes the qln001 folder itself, not only the files registered in the session.
  EXPECT_TRUE(Listing(TempFolder()).empty());
}

// No splash is named and flags.packageFont is 1, so splash.bmp is unpacked only in the second pass
// together with the text file, nothing is waited for, and the loader is centred with its own font.
TEST_F(StartupTest, WithoutSplashTheFirstPassWritesNothing) {
  std::vector<std::string> during;
  Run(R"({"flags": {"packageFont": 1}, "setupFiles": [{"source": "readme.txt"}, {"source": "splash.bmp"}]})",
      [&](su::Session&) {
        during = Listing(TempFolder());
        return 0;
      });
  EXPECT_EQ(ui_.filesAtLoader, (std::vector<std::string>{"qln001"}));
  EXPECT_TRUE(ui_.splashPath.empty());
  EXPECT_EQ(ui_.waited, 0);
  EXPECT_FALSE(ui_.loader->besideSplash);
  EXPECT_FALSE(ui_.loader->packageFont);  // PackageFlags byte 6 set: the loader keeps its own font
  EXPECT_EQ(during, (std::vector<std::string>{"qln001", "qln001/readme.txt", "qln001/splash.bmp"}));
  EXPECT_TRUE(Listing(TempFolder()).empty());
}

// qln001 and qln002 already exist, so the run takes qln003. Its clean-up deletes only the folder
// it made and leaves the other two in place.
TEST_F(StartupTest, TheTemporaryFolderTakesTheFirstFreeNumber) {
  fsys::create_directories(TempFolder() / "qln001");
  fsys::create_directories(TempFolder() / "qln002");
  std::string seen;
  Run("{}", [&](su::Session& session) {
    seen = U8(session.variables->Expand(u"%TempSetupDir%"));
    return 0;
  });
  EXPECT_EQ(seen, "C:\\users\\user\\Temp\\qln003");
  EXPECT_EQ(Listing(TempFolder()), (std::vector<std::string>{"qln001", "qln002"}));
}

// A plain file where the Temp folder should be makes folder creation fail; the run shows a single
// message with the internal-error text and style 0x10 and exits with kExitFailed.
TEST_F(StartupTest, ATemporaryFolderThatCannotBeMadeEndsWithTheInternalError) {
  fsys::remove_all(TempFolder());
  WriteFileBytes(TempFolder(), "a file where the folder should be");
  EXPECT_EQ(Run("{}"), su::kExitFailed);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, U8(su::kInternalErrorMessage));
  EXPECT_EQ(ui_.messages[0].style, 0x10u);
}

// A file too short to hold the trailer, an empty file and a missing file give the internal error,
// while 4000 bytes of filler give the corrupted-data message. The caption stays the initial title,
// because no package title was ever read.
TEST_F(StartupTest, FilesWithoutAPackageEndWithTheFatalMessages) {
  struct Case {
    const char* name;
    std::string bytes;
    const char16_t* message;
  } cases[] = {
      {"shorter than the trailer", "short", su::kInternalErrorMessage},
      {"no package", std::string(4000, 'x'), su::kCorruptedMessage},
      {"empty", "", su::kInternalErrorMessage},
  };
  for (const auto& c : cases) {
    ui_.messages.clear();
    WriteFileBytes(dir_ / "program", c.bytes);
    EXPECT_EQ(RunFile(dir_ / "program"), su::kExitFailed) << c.name;
    ASSERT_EQ(ui_.messages.size(), 1u) << c.name;
    EXPECT_EQ(ui_.messages[0].caption, "Quillon Setup");
    EXPECT_EQ(ui_.messages[0].text, U8(c.message)) << c.name;
    EXPECT_TRUE(Listing(TempFolder()).empty()) << c.name;
  }
  ui_.messages.clear();
  EXPECT_EQ(RunFile(dir_ / "does-not-exist"), su::kExitFailed);
  EXPECT_EQ(ui_.messages.at(0).text, U8(su::kInternalErrorMessage));
}

// Each damaged copy of a valid package must end in exactly one corrupted-data message with nothing
// left in Temp, whether the damage is found while the sections are read or while the setup archive
// is being unpacked.
TEST_F(StartupTest, DamagedPackagesEndWithTheCorruptedMessageAndNoLeftovers) {
  setup::testing::BuildPackage(kValid, dir_, dir_ / "good.pkg");
  const std::string good = platform::testing::ReadFileBytes(dir_ / "good.pkg");
  pk::MemorySource source(good);
  // The valid package is read back to learn where each of its sections starts, so the patches
  // below can hit exact offsets.
  const pk::Package layout = pk::ReadWholePackage(source);
  // Returns a copy of the good bytes with a 32-bit value written little-endian at the given
  // offset: i = 0 writes the lowest byte. For example, 0x7FFFFFF0 written at 4 * kSectionDialogs
  // makes that table entry point far past the end of the file.
  auto patched = [&good](std::size_t at, std::uint32_t value) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  std::string archiveCut = good;
  // Erasing 10 bytes that end 10 bytes before section 16 shortens the file by 10, so every offset
  // stored after that point is off by 10.
  archiveCut.erase(layout.sections[16] - 20, 10);  // the end of the setup archive goes missing
  std::string noMagic = good;
  // Only the first occurrence of the marker is changed to a different case.
  noMagic.replace(noMagic.find("qLNZ"), 4, "QLNZ");
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"last bytes overwritten", good.substr(0, good.size() - 3) + "xyz"},
      {"table past the end", patched(good.size() - 12, static_cast<std::uint32_t>(good.size()))},
      {"section past the end", patched(4 * pk::kSectionDialogs, 0x7FFFFFF0)},
      {"language count", patched(layout.sections[pk::kSectionLanguages], 0xFFFFFFF0u)},
      {"setup file count", patched(layout.sections[pk::kSectionSetupFiles], 0x10000000u)},
      {"setup archive cut", archiveCut},
      {"member without its magic", noMagic},
  };
  for (const auto& c : cases) {
    ui_.messages.clear();
    WriteFileBytes(dir_ / "bad.pkg", c.bytes);
    EXPECT_EQ(RunFile(dir_ / "bad.pkg"), su::kExitFailed) << c.name;
    ASSERT_EQ(ui_.messages.size(), 1u) << c.name;
    EXPECT_EQ(ui_.messages[0].text, U8(su::kCorruptedMessage)) << c.name;
    EXPECT_TRUE(Listing(TempFolder()).empty()) << c.name;
  }
}

// The requirement check runs before the loader and before the temporary folder, so a failed check
// leaves neither. Its message comes from the default language (the second one listed, id 7), is
// expanded, and is shown with style 0x40.
TEST_F(StartupTest, ActiveSyncRequiredAndMissing) {
  const char* json = R"({"product": {"softwareName": "Demo"}, "flags": {"requiresActiveSync": true},
    "languages": [{"name": "English", "id": 9, "messages": {"8": "%SoftwareName% needs ActiveSync."}},
                  {"name": "Deutsch", "id": 7, "default": true, "messages": {"8": "%SoftwareName% braucht ActiveSync."}}],
    "setupFiles": [{"source": "readme.txt"}]})";
  bool reached = false;
  // The comma expression sets reached and then returns 0; reached staying false proves
  // afterStartup was never called.
  EXPECT_EQ(Run(json, [&](su::Session&) { return reached = true, 0; }), su::kExitFailed);
  EXPECT_FALSE(reached);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "Demo braucht ActiveSync.");  // the default language's set, expanded
  EXPECT_EQ(ui_.messages[0].style, 0x40u);                      // information icon
  EXPECT_FALSE(ui_.loader);
  EXPECT_TRUE(Listing(TempFolder()).empty());

  // Registering the application manager's path under App Paths on the desktop machine is enough
  // for the second run to pass the check and reach afterStartup.
  platform::machine::Machine::Desktop().Registry().SetValue(
      Root::LocalMachine, u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE",
      platform::registry::WideString(u"", u"C:\\Program Files\\Microsoft ActiveSync\\CEAPPMGR.EXE"));
  ui_.messages.clear();
  EXPECT_EQ(Run(json, [&](su::Session&) { return reached = true, 0; }), 0);
  EXPECT_TRUE(reached);
  EXPECT_TRUE(ui_.messages.empty());
}

// With no languages the package's single message set supplies message 64. Creating the key under
// the current user is enough for the second run to pass the check.
TEST_F(StartupTest, HotSyncRequiredAndMissing) {
  const char* json = R"({"flags": {"requiresHotSync": true}, "messages": {"64": "No HotSync."}})";
  EXPECT_EQ(Run(json), su::kExitFailed);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].text, "No HotSync.");  // no languages: the single message set
  EXPECT_TRUE(Listing(TempFolder()).empty());

  platform::machine::Machine::Desktop().Registry().CreateKey(Root::CurrentUser, u"Software\\Palm Computing");
  ui_.messages.clear();
  EXPECT_EQ(Run(json), 0);
  EXPECT_TRUE(ui_.messages.empty());
}

// The member field gives each setup file's member number in the archive; here both named members,
// 1 and 5, are written.
TEST_F(StartupTest, AMemberThatNoSetupFileNamesIsNotWritten) {
  // Two archive members, but section 11 only names member 1.
  std::vector<std::string> during;
  Run(R"({"setupFiles": [{"source": "readme.txt", "member": 1}, {"source": "helper.dll", "member": 5}]})",
      [&](su::Session& session) {
        during = Listing(TempFolder());
        EXPECT_EQ(session.package.setupFiles.size(), 2u);
        return 0;
      });
  EXPECT_EQ(during, (std::vector<std::string>{"qln001", "qln001/helper.dll", "qln001/readme.txt"}));

  // Now drop the entry of member 5 from section 11 by building with it, then cutting it out
  // of the table: a hand-made package is simpler: re-read and check the loader skips it.
  setup::testing::BuildPackage(R"({"setupFiles": [{"source": "readme.txt"}, {"source": "helper.dll"}]})", dir_,
                               dir_ / "two.pkg");
  // A package built with two setup files is read back to find where section 11 begins in the file.
  std::string bytes = platform::testing::ReadFileBytes(dir_ / "two.pkg");
  pk::MemorySource source(bytes);
  pk::Package p = pk::ReadWholePackage(source);
  // Section 11's count 2 -> 1: member 1 (helper.dll) is no longer named.
  bytes[p.sections[pk::kSectionSetupFiles]] = 1;
  // The archive still holds both members, but the table now names only the first one.
  WriteFileBytes(dir_ / "one.pkg", bytes);
  during.clear();
  RunFile(dir_ / "one.pkg", [&](su::Session&) {
    during = Listing(TempFolder());
    return 0;
  });
  // Only the named member is written; the unnamed one never reaches the temporary folder.
  EXPECT_EQ(during, (std::vector<std::string>{"qln001", "qln001/readme.txt"}));
  EXPECT_TRUE(Listing(TempFolder()).empty());
}

}  // namespace
