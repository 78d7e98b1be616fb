/*
 * Exercises the uninstaller end to end on a throwaway desktop machine. The install engine's
 * formatting functions write an uninstall data file, and ParseUninstallData or
 * Uninstaller::ReadUninstallData reads it back. RunUninstall then removes the logged files,
 * folders, registry values and conduits through the machine's file system and registry hive. The
 * UninstallerTest fixture owns the machine and a set of UninstallCallbacks that record not-deleted
 * lines and removal questions and replay scripted answers, so each test checks both what went and
 * what was reported. Load must run before RunUninstall in fixture tests, because it creates the
 * Uninstaller the fixture keeps; free-standing tests cover parsing, component matching, argument
 * splitting, RemoveProduct and StoredSelection.
 */
#include <gtest/gtest.h>

#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "setup/package/binary_reader.h"
#include "setup/uninstall/uninstaller.h"
#include "tools/setupbuild/default_messages.h"

namespace setup::uninstall {
namespace {

namespace fsys = std::filesystem;

namespace reg = platform::registry;
namespace fs = platform::fs;
using engine::TUninstItem;
using platform::text::WideToUtf8;

// Converts callback text to UTF-8 so expectations can be written as narrow literals.
std::string U8(const std::u16string& s) { return WideToUtf8(s); }

// Smallest header the formatter is given here: every message slot listed by
// UninstallMessageNumbers is filled from the build tool's default texts, so the question strings
// expected below are those defaults with the path inserted.
engine::UninstallHeader Header() {
  engine::UninstallHeader h;
  h.softwareName = "Demo";
  h.description = "A demo";
  h.companyName = "ACME";
  h.font.face = "Tahoma";
  for (int n : engine::UninstallMessageNumbers()) h.messages.push_back(setupbuild::DefaultMessages()[static_cast<std::size_t>(n)]);
  h.variables = {"%InstallDir%=C:\\Program Files\\ACME\\Demo"};
  return h;
}

// Builds a kSharedFile log item. The option bytes pick the removal question: the tests below pair
// the first byte with shared files, the second with ActiveX files, the third with type libraries
// and the fifth with fonts. texts[2] carries the component name that component removal matches
// against.
TUninstItem File(std::string path, std::string component = "", std::array<std::uint8_t, 6> options = {}) {
  TUninstItem item{TUninstItem::kSharedFile, std::move(path), {}, {}};
  item.file.optionBytes = options;
  item.file.texts[2] = std::move(component);
  return item;
}
// Log item of a bare numeric kind with only a path; every other field stays default.
TUninstItem Item(std::uint8_t kind, std::string path) { return TUninstItem{kind, std::move(path), {}, {}}; }
// Registry-value log item with the numeric root as stored in the log; texts[2] is the component,
// as it is for files.
TUninstItem Value(std::uint8_t root, std::string key, std::string name, std::string component = "") {
  TUninstItem item{TUninstItem::kRegistryValue, {}, {}, {}};
  item.reg.root = root;
  item.reg.key = std::move(key);
  item.reg.valueName = std::move(name);
  item.reg.texts[2] = std::move(component);
  return item;
}

// Install folder and data file as paths inside the machine; kData lies under kDir, so the folder
// can only go once the data file's own entry has been handled.
const char* kDir = "C:\\Program Files\\ACME\\Demo";
const char* kData = "C:\\Program Files\\ACME\\Demo\\uninst.dat";
// Uninstall entry key whose last part is company then product name; IsProductInstalled and
// FindUninstallData are expected to find it when given Demo and ACME.
const std::u16string kArpKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ACME Demo";

class UninstallerTest : public ::testing::Test {
 protected:
  // machine_ is declared before files_ and registry_, so it is constructed first and the two
  // references bind to its file system and hive.
  UninstallerTest()
      : machine_(platform::machine::Machine::OpenAt(platform::machine::Kind::Desktop,
                                                    platform::testing::NewTempDir("desktop"))),
        files_(machine_->Files()),
        registry_(machine_->Registry()) {
    // Keeps every not-deleted line in callback order for the tests to compare.
    callbacks_.notDeleted = [this](const std::u16string& line) { lines_.push_back(U8(line)); };
    // Records each removal question and answers from answers_ front to back. Once the queue runs
    // dry the answer is No, so a test that scripts no answers keeps every file it is asked about.
    callbacks_.askFileRemoval = [this](const std::u16string&, const std::u16string& question,
                                       const std::array<std::u16string, 4>&, const std::u16string&,
                                       const std::u16string&) {
      asked_.push_back(U8(question));
      if (answers_.empty()) return kAnswerNo;
      int a = answers_.front();
      answers_.erase(answers_.begin());
      return a;
    };
  }

  // Creates the parent folders (everything before the last backslash) first, then overwrites the
  // file. A failed ASSERT inside this void helper ends only the helper, not the calling test.
  void Write(const std::string& path, const std::string& bytes = "x") {
    const std::u16string p = platform::text::Utf8ToWide(path);
    ASSERT_TRUE(files_.CreateDirectories(p.substr(0, p.rfind(u'\\'))));
    auto f = files_.Open(p, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->Write(bytes.data(), bytes.size()));
  }
  bool Exists(const std::string& path) { return files_.Exists(platform::text::Utf8ToWide(path)); }

  // Writes the data file with the log (its own entry last) and reads it back.
  Uninstaller& Load(std::vector<TUninstItem> log) {
    // The data file logs itself last, so a full run also removes uninst.dat, and every count below
    // includes this extra item.
    log.push_back(Item(TUninstItem::kCreatedFile, kData));
    Write(kData, engine::FormatUninstallData(Header(), log));
    // Replaces any earlier Uninstaller, so the returned reference stays valid only until the next
    // Load. A failed read prints the parser's message but lets the test continue.
    uninstaller_ = std::make_unique<Uninstaller>(*machine_, 65001);
    std::string error;
    EXPECT_TRUE(uninstaller_->ReadUninstallData(platform::text::Utf8ToWide(kData), error)) << error;
    return *uninstaller_;
  }

  // The product's Add/Remove Programs entry as the install engine leaves it.
  std::vector<TUninstItem> ArpEntry() {
    // Writes the two entry values straight into the hive and returns log items for the same key
    // and names. RunUninstall then removes exactly what IsProductInstalled and FindUninstallData
    // read.
    registry_.SetValue(reg::Root::LocalMachine, kArpKey, reg::WideString(u"DisplayVersion", u"1.0"));
    registry_.SetValue(reg::Root::LocalMachine, kArpKey,
                       reg::WideString(u"UninstallString",
                                       u"\"C:\\Windows\\qlnuninst.exe\" \"C:\\Program Files\\ACME\\Demo\\uninst.dat\""));
    const std::string key = U8(kArpKey);
    return {Value(2, key, "DisplayVersion"), Value(2, key, "UninstallString")};
  }

  std::unique_ptr<platform::machine::Machine> machine_;
  fs::FileSystem& files_;
  reg::Hive& registry_;
  // Null until Load creates it.
  std::unique_ptr<Uninstaller> uninstaller_;
  UninstallCallbacks callbacks_;
  // Not-deleted lines and asked questions, each in the order the callbacks fired.
  std::vector<std::string> lines_, asked_;
  // Scripted answers, taken front first by askFileRemoval.
  std::vector<int> answers_;
};

// --- reading ----------------------------------------------------------------------------------

TEST(UninstallDataTest, ReadsWhatTheInstallEngineWrites) {
  auto header = Header();
  // Non-empty script and device-build lists, so their encoding is round-tripped as well as the
  // plain header.
  header.beforeScript = {package::ScriptCommand{56, {"%A%", "1", "", "", ""}, ""}};
  header.deviceBuilds = {package::TRapiDeviceRecord{"arm.cab", "", 1, 0, "4.0", "5.0"}};
  // Several item kinds, including a shared file with option bytes and a component, and a registry
  // value with a component; the whole log must compare equal after parsing.
  std::vector<TUninstItem> log = {File("C:\\a.dll", "main", {1, 0, 0, 0, 0, 0}), Item(4, "C:\\d"),
                                  Value(1, "Software\\ACME", "v", "main"), Item(6, "ACME"), Item(9, "")};
  log[4].path.clear();  // a kind that carries nothing
  const auto data = ParseUninstallData(engine::FormatUninstallData(header, log));
  // The formatter writes the newest mark.
  EXPECT_EQ(data.magic, "hUNS");
  EXPECT_EQ(data.header.softwareName, "Demo");
  EXPECT_EQ(data.header.messages, header.messages);
  EXPECT_EQ(data.header.beforeScript, header.beforeScript);
  EXPECT_EQ(data.header.deviceBuilds, header.deviceBuilds);
  EXPECT_EQ(data.header.variables, header.variables);
  EXPECT_EQ(data.log, log);
}

// Older marks lack the button texts ("eUNS") or the two file headings ("eUNS", "fUNS"), which
// were the last messages of the header: they take their defaults.
TEST(UninstallDataTest, OlderMarksTakeTheDefaultTexts) {
  // Each mark stores fewer messages than the current header. The loop cuts the message list at
  // storedMessages and expects the parser to fill the remaining slots with their defaults.
  struct Case {
    const char* magic;
    std::size_t storedMessages;
  } cases[] = {{"eUNS", 24}, {"fUNS", 28}, {"gUNS", 30}};
  for (const auto& c : cases) {
    auto header = Header();
    for (auto& m : header.messages) m = "custom " + m;
    // The bytes are built field by field in the order the parser reads them, because the formatter
    // only writes the newest mark.
    std::string bytes = c.magic;
    engine::PutString(bytes, "Demo");
    engine::PutString(bytes, "");
    engine::PutString(bytes, "ACME");
    engine::PutU8(bytes, 0);
    engine::PutU8(bytes, 0);
    engine::PutFontBlock(bytes, header.font);
    for (std::size_t i = 0; i < c.storedMessages; ++i) engine::PutString(bytes, header.messages[i]);
    engine::PutString(bytes, "");
    engine::PutScriptList(bytes, {});
    engine::PutScriptList(bytes, {});
    for (int i = 0; i < 3; ++i) engine::PutString(bytes, "");
    engine::PutDeviceBuilds(bytes, {});
    // The 0 is the last header field, as in withCount below, and the 1 is the log count, matching
    // the single item that follows.
    engine::PutU32(bytes, 0);
    engine::PutU32(bytes, 1);
    engine::PutUninstItem(bytes, Item(2, kData));
    SCOPED_TRACE(c.magic);
    const auto data = ParseUninstallData(bytes);
    ASSERT_EQ(data.log.size(), 1u);
    const auto& m = data.header.messages;
    // The "custom " prefix on every stored message shows which slots came from the bytes. For eUNS
    // only 24 messages are stored, so each slot at index 24 or above takes its default text.
    EXPECT_EQ(m[kMsgYes], c.storedMessages > kMsgYes ? "custom Yes" : "Yes");
    EXPECT_EQ(m[kMsgNoToAll], c.storedMessages > kMsgYes ? "custom No To All" : "No To All");
    EXPECT_EQ(m[kMsgExistentFile], c.storedMessages > kMsgExistentFile ? "custom Existent File" : "Existent File");
    EXPECT_EQ(m[kMsgDestinationFile],
              c.storedMessages > kMsgExistentFile ? "custom Destination File" : "Destination File");
  }
}

TEST(UninstallDataTest, DamagedFilesAreRefused) {
  // Three items of different kinds, so the loop cuts through every part of the log encoding
  // somewhere.
  const std::string good =
      engine::FormatUninstallData(Header(), {File("C:\\a.txt"), Value(2, "Software\\ACME", "v"), Item(2, kData)});
  // Every cut of the file leaves a count that the bytes cannot hold.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_THROW(ParseUninstallData(good.substr(0, n)), package::PackageError) << "cut at " << n;
  }
  // Header followed by a chosen log count but only one encoded item, for counts the bytes cannot
  // back.
  auto withCount = [&](std::uint32_t count) {
    std::string bytes = engine::FormatUninstallHeader(Header());
    engine::PutU32(bytes, count);
    engine::PutUninstItem(bytes, Item(2, kData));
    return bytes;
  };
  // Each damaged file must throw with a message containing the phrase: a wrong mark, a count too
  // large to be a list of items, and a count of 3 with only one item present.
  struct Case {
    std::string bytes;
    const char* expect;
  } cases[] = {
      {"xUNS" + good.substr(4), "unknown mark"},
      {withCount(0xFFFFFFFFu), "log item"},
      {withCount(3), "past the end"},
  };
  for (const auto& c : cases) {
    try {
      ParseUninstallData(c.bytes);
      ADD_FAILURE() << "accepted: " << c.expect;
    } catch (const package::PackageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
  // A registry root outside the three.
  std::string badRoot = engine::FormatUninstallHeader(Header());
  engine::PutU32(badRoot, 1);
  engine::PutUninstItem(badRoot, Value(7, "Software", "v"));
  EXPECT_THROW(ParseUninstallData(badRoot), package::PackageError);
  // An install killed while adding an item leaves bytes after the counted ones: read.
  EXPECT_EQ(ParseUninstallData(withCount(1) + "\x02" "C:\\half").log.size(), 1u);
}

// Three bytes are cut off the end. The read fails with a message, and RunUninstall on an
// Uninstaller that kept no data returns false and deletes nothing.
TEST_F(UninstallerTest, DamagedDataRemovesNothing) {
  Write("C:\\Program Files\\ACME\\Demo\\app.exe");
  std::string bytes = engine::FormatUninstallData(Header(), {File("C:\\Program Files\\ACME\\Demo\\app.exe")});
  bytes.resize(bytes.size() - 3);
  Write(kData, bytes);
  Uninstaller u(*machine_, 65001);
  std::string error;
  EXPECT_FALSE(u.ReadUninstallData(platform::text::Utf8ToWide(kData), error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(u.RunUninstall(u"", true, false, callbacks_));  // nothing was kept
  EXPECT_TRUE(Exists("C:\\Program Files\\ACME\\Demo\\app.exe"));
}

// --- component selection ----------------------------------------------------------------------

TEST(ComponentMatchTest, Cases) {
  // removed is the comma list of components being taken out, item is the item's component text,
  // and all set makes every item match, whatever it names.
  struct Case {
    const char16_t* removed;
    const char16_t* item;
    bool all;
    bool expected;
  } cases[] = {
      {u"", u"", false, false},              // names none: only with everything
      {u"main", u"", false, false},
      {u"", u"", true, true},
      {u"", u"main", false, false},          // nothing being removed
      {u"main", u"main", false, true},
      {u"Extras, MAIN", u"main", false, true},  // case and blanks do not count
      {u"extras", u"main, extras", false, false},  // the first component decides
      {u"main", u"main, extras", false, true},
      {u"", u"main", true, true},            // everything: whatever it names
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComponentMatch(c.removed, c.item, c.all), c.expected) << U8(c.removed) << " / " << U8(c.item);
  }
}

// --- the product's entry ----------------------------------------------------------------------

TEST(SplitArgumentsTest, Cases) {
  // Splitting is on blanks outside quotes, and the quotes are dropped. Blanks just inside quotes
  // are trimmed, an unclosed quote runs to the end, and an empty line gives no arguments.
  struct Case {
    const char16_t* line;
    std::vector<std::string> args;
  } cases[] = {
      {u"\"C:\\Windows\\qlnuninst.exe\" \"C:\\Program Files\\A B\\uninst.dat\"",
       {"C:\\Windows\\qlnuninst.exe", "C:\\Program Files\\A B\\uninst.dat"}},
      {u"  a   b ", {"a", "b"}},
      {u"\" padded \" x", {"padded", "x"}},
      {u"\"open", {"open"}},
      {u"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& a : SplitArguments(c.line)) got.push_back(U8(a));
    EXPECT_EQ(got, c.args) << U8(c.line);
  }
}

// Only the entry key counts. DisplayName alone does not mark the product installed; the
// DisplayVersion that ArpEntry writes does.
TEST_F(UninstallerTest, FindsTheInstalledProduct) {
  EXPECT_FALSE(IsProductInstalled(*machine_, u"Demo", u"ACME"));
  EXPECT_EQ(FindUninstallData(*machine_, u"Demo", u"ACME"), u"");
  registry_.SetValue(reg::Root::LocalMachine, kArpKey, reg::WideString(u"DisplayName", u"ACME Demo"));
  EXPECT_FALSE(IsProductInstalled(*machine_, u"Demo", u"ACME"));  // no DisplayVersion
  ArpEntry();
  EXPECT_TRUE(IsProductInstalled(*machine_, u"Demo", u"ACME"));
  // The data path is the second argument of UninstallString, with its quotes removed.
  EXPECT_EQ(U8(FindUninstallData(*machine_, u"Demo", u"ACME")), kData);
  // A single-byte value, as older installers stored it, reads the same.
  registry_.SetValue(reg::Root::LocalMachine, kArpKey,
                     reg::AnsiString(u"UninstallString", "\"C:\\Windows\\qlnuninst.exe\" \"C:\\x\\uninst.dat\""));
  EXPECT_EQ(U8(FindUninstallData(*machine_, u"Demo", u"ACME")), "C:\\x\\uninst.dat");
}

// --- removal ----------------------------------------------------------------------------------

TEST_F(UninstallerTest, RemovesEverythingAndTheEntryLast) {
  Write("C:\\Program Files\\ACME\\Demo\\app.exe");
  Write("C:\\Program Files\\ACME\\Demo\\Sub\\help.txt");
  Write("C:\\Program Files\\ACME\\Demo\\Demo.ini");
  registry_.SetValue(reg::Root::CurrentUser, u"Software\\ACME\\Demo\\Settings", reg::Dword(u"Size", 3));
  // Folder paths come before the files in them. The log also holds a created file and a
  // CurrentUser value; ArpEntry appends the entry values, and Load appends the data file last.
  auto log = std::vector<TUninstItem>{Item(4, kDir), Item(4, "C:\\Program Files\\ACME\\Demo\\Sub"),
                                      File("C:\\Program Files\\ACME\\Demo\\app.exe", "main"),
                                      File("C:\\Program Files\\ACME\\Demo\\Sub\\help.txt"),
                                      Item(2, "C:\\Program Files\\ACME\\Demo\\Demo.ini"),
                                      Value(1, "Software\\ACME\\Demo\\Settings", "Size", "main")};
  for (auto& v : ArpEntry()) log.push_back(v);
  auto& u = Load(log);
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  bool entryWhileFilesWent = false;
  // At each step after app.exe and Sub are gone, while items remain, this records whether the
  // entry and the data file still exist. That shows the entry is removed after the files.
  callbacks_.progress = [&](std::size_t total, std::size_t done, bool&) {
    progress.emplace_back(total, done);
    if (!Exists("C:\\Program Files\\ACME\\Demo\\app.exe") && !Exists("C:\\Program Files\\ACME\\Demo\\Sub") && done < total)
      entryWhileFilesWent = IsProductInstalled(*machine_, u"Demo", u"ACME") && Exists(kData);
  };
  EXPECT_TRUE(u.RunUninstall(u"", true, false, callbacks_));
  EXPECT_TRUE(lines_.empty()) << lines_.front();
  EXPECT_TRUE(asked_.empty());
  for (const char* gone : {"C:\\Program Files\\ACME\\Demo\\app.exe", "C:\\Program Files\\ACME\\Demo\\Demo.ini", kDir})
    EXPECT_FALSE(Exists(gone)) << gone;
  EXPECT_TRUE(Exists("C:\\Program Files\\ACME"));  // not the installer's
  // Removing Size leaves Settings empty. The empty keys above it are expected to go, up to but not
  // including Software.
  EXPECT_FALSE(registry_.KeyExists(reg::Root::CurrentUser, u"Software\\ACME"));
  EXPECT_TRUE(registry_.KeyExists(reg::Root::CurrentUser, u"Software"));
  EXPECT_FALSE(IsProductInstalled(*machine_, u"Demo", u"ACME"));
  EXPECT_FALSE(registry_.KeyExists(reg::Root::LocalMachine, kArpKey));
  // A new desktop has no Uninstall key; the one the install made goes when left empty.
  EXPECT_FALSE(registry_.KeyExists(reg::Root::LocalMachine, u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
  EXPECT_TRUE(registry_.KeyExists(reg::Root::LocalMachine, u"Software\\Microsoft\\Windows\\CurrentVersion"));
  EXPECT_TRUE(entryWhileFilesWent);
  ASSERT_FALSE(progress.empty());
  // Worked numbers: the local log holds 6 items plus 2 entry values, and Load adds the data file.
  // Total is therefore 9, and progress runs from 0 done to 9 done.
  EXPECT_EQ(progress.front(), std::make_pair(log.size() + 1, std::size_t{0}));
  EXPECT_EQ(progress.back(), std::make_pair(log.size() + 1, log.size() + 1));
}

// Three shared DLLs, two ActiveX controls, a type library and a plain file share one folder. Only
// the first three categories prompt, so plain.txt goes unasked.
TEST_F(UninstallerTest, AnswersAreRememberedPerCategory) {
  std::vector<TUninstItem> log;
  for (const char* name : {"s1", "s2", "s3"}) {
    Write(std::string("C:\\lib\\") + name + ".dll");
    log.push_back(File(std::string("C:\\lib\\") + name + ".dll", "", {1, 0, 0, 0, 0, 0}));
  }
  for (const char* name : {"x1", "x2"}) {
    Write(std::string("C:\\lib\\") + name + ".ocx");
    log.push_back(File(std::string("C:\\lib\\") + name + ".ocx", "", {0, 1, 0, 0, 0, 0}));
  }
  Write("C:\\lib\\t.tlb");
  log.push_back(File("C:\\lib\\t.tlb", "", {0, 0, 1, 0, 0, 0}));
  Write("C:\\lib\\plain.txt");
  log.push_back(File("C:\\lib\\plain.txt"));
  log.push_back(Item(4, "C:\\lib"));
  auto& u = Load(log);
  // s1: no; s2: yes to all (s3 goes unasked); x1: no to all (x2 kept unasked); t.tlb: window closed.
  answers_ = {kAnswerNo, kAnswerYesToAll, kAnswerNoToAll, 2};
  EXPECT_TRUE(u.RunUninstall(u"", true, false, callbacks_));
  // Each question is the default message with the path and the category word inserted.
  EXPECT_EQ(asked_, (std::vector<std::string>{"C:\\lib\\s1.dll is a shared file. Do you want to delete this file?",
                                              "C:\\lib\\s2.dll is a shared file. Do you want to delete this file?",
                                              "C:\\lib\\x1.ocx is a ActiveX file. Do you want to delete this file?",
                                              "C:\\lib\\t.tlb is a type library. Do you want to delete this file?"}));
  EXPECT_TRUE(Exists("C:\\lib\\s1.dll"));
  EXPECT_FALSE(Exists("C:\\lib\\s2.dll"));
  EXPECT_FALSE(Exists("C:\\lib\\s3.dll"));
  EXPECT_TRUE(Exists("C:\\lib\\x1.ocx"));
  EXPECT_TRUE(Exists("C:\\lib\\x2.ocx"));
  // A closed question window does not keep the file.
  EXPECT_FALSE(Exists("C:\\lib\\t.tlb"));
  EXPECT_FALSE(Exists("C:\\lib\\plain.txt"));
  // The folder holding the kept files stays, listed with a trailing backslash.
  EXPECT_EQ(lines_, std::vector<std::string>{"C:\\lib\\"});
  // NotDeletedList holds the same single entry the notDeleted callback received.
  EXPECT_EQ(u.NotDeletedList().size(), 1u);
}

// a.dll's SharedDLLs count drops from 3 to 2. b.dll's count of 1 is used up, so its value is
// deleted. The font's registration value, named by text1, is removed along with the font file.
TEST_F(UninstallerTest, SharedCountIsLoweredAndFontRegistrationRemoved) {
  const std::u16string shared = u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  const std::u16string fonts = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  Write("C:\\Windows\\System32\\a.dll");
  Write("C:\\Windows\\System32\\b.dll");
  Write("C:\\Windows\\Fonts\\demo.ttf");
  registry_.SetValue(reg::Root::LocalMachine, shared, reg::Dword(u"C:\\Windows\\System32\\a.dll", 3));
  registry_.SetValue(reg::Root::LocalMachine, shared, reg::Dword(u"C:\\Windows\\System32\\b.dll", 1));
  registry_.SetValue(reg::Root::LocalMachine, fonts, reg::WideString(u"Demo Sans (TrueType)", u"demo.ttf"));
  auto font = File("C:\\Windows\\Fonts\\demo.ttf", "", {0, 0, 0, 0, 1, 0});
  // text1 holds the name of the font's value under the Fonts key.
  font.file.text1 = "Demo Sans (TrueType)";
  auto& u = Load({File("C:\\Windows\\System32\\a.dll", "", {1, 0, 0, 0, 0, 0}),
                  File("C:\\Windows\\System32\\b.dll", "", {1, 0, 0, 0, 0, 0}), font});
  answers_ = {kAnswerYesToAll};
  EXPECT_TRUE(u.RunUninstall(u"", true, false, callbacks_));
  auto a = registry_.QueryValue(reg::Root::LocalMachine, shared, u"C:\\Windows\\System32\\a.dll");
  ASSERT_TRUE(a);
  EXPECT_EQ(reg::DataAsDword(*a), 2u);
  EXPECT_FALSE(registry_.QueryValue(reg::Root::LocalMachine, shared, u"C:\\Windows\\System32\\b.dll"));
  EXPECT_FALSE(registry_.QueryValue(reg::Root::LocalMachine, fonts, u"Demo Sans (TrueType)"));
  EXPECT_FALSE(Exists("C:\\Windows\\Fonts\\demo.ttf"));
}

// C and then B become empty and are removed bottom up. Software\A survives because it still holds
// a value the log never wrote. The logged value under Software\Gone does not exist and is not
// reported.
TEST_F(UninstallerTest, KeysGoBottomUpWhileEmpty) {
  registry_.SetValue(reg::Root::LocalMachine, u"Software\\A\\B\\C", reg::Dword(u"v", 1));
  registry_.SetValue(reg::Root::LocalMachine, u"Software\\A\\B\\C", reg::Dword(u"w", 1));
  registry_.SetValue(reg::Root::LocalMachine, u"Software\\A", reg::Dword(u"foreign", 1));
  registry_.SetValue(reg::Root::ClassesRoot, u"Demo.Doc\\shell", reg::Dword(u"x", 1));
  registry_.SetValue(reg::Root::ClassesRoot, u"Demo.Doc\\shell", reg::Dword(u"notours", 1));
  // The second key's leading backslash is expected to name the same key as the first.
  auto& u = Load({Value(2, "Software\\A\\B\\C", "v"), Value(2, "\\Software\\A\\B\\C", "w"),
                  Value(0, "Demo.Doc\\shell", "x"), Value(2, "Software\\Gone", "missing")});
  EXPECT_TRUE(u.RunUninstall(u"", true, false, callbacks_));
  EXPECT_FALSE(registry_.KeyExists(reg::Root::LocalMachine, u"Software\\A\\B"));
  EXPECT_TRUE(registry_.QueryValue(reg::Root::LocalMachine, u"Software\\A", u"foreign"));  // not ours: kept
  EXPECT_TRUE(registry_.QueryValue(reg::Root::ClassesRoot, u"Demo.Doc\\shell", u"notours"));
  EXPECT_FALSE(registry_.QueryValue(reg::Root::ClassesRoot, u"Demo.Doc\\shell", u"x"));
  EXPECT_TRUE(lines_.empty());
}

// Removing only extras from twelve files tagged main or extras takes items 2 and 10 and reports
// their log indexes in DoneList. The log kept in Data() drops exactly those two, keeps the rest in
// their original order and still ends with the data file, which stays on disk.
TEST_F(UninstallerTest, ComponentRemovalPrunesTheLogInOrder) {
  std::vector<TUninstItem> log;
  for (int i = 0; i < 12; ++i) {
    const std::string path = "C:\\app\\f" + std::to_string(i) + ".txt";
    Write(path);
    log.push_back(File(path, i == 2 || i == 10 ? "extras" : "main"));
  }
  auto& u = Load(log);  // the data file's own entry is item 12
  EXPECT_TRUE(u.RunUninstall(u"extras", false, true, callbacks_));
  EXPECT_EQ(u.DoneList(), (std::vector<std::u16string>{u"2", u"10"}));
  EXPECT_FALSE(Exists("C:\\app\\f2.txt"));
  EXPECT_FALSE(Exists("C:\\app\\f10.txt"));
  EXPECT_TRUE(Exists("C:\\app\\f3.txt"));
  EXPECT_TRUE(Exists(kData));
  std::vector<std::string> left;
  for (const auto& item : u.Data().log) left.push_back(item.path);
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i)
    if (i != 2 && i != 10) expected.push_back("C:\\app\\f" + std::to_string(i) + ".txt");
  expected.push_back(kData);
  EXPECT_EQ(left, expected);
}

// A component removal takes the folders it emptied and nothing else that stays installed:
// a folder empty before it (a data folder of what stays), a folder still holding the kept
// files (no not-deleted line: it is in use) and the conduits (they name no component).
TEST_F(UninstallerTest, AComponentRemovalKeepsWhatStaysInstalled) {
  Write("C:\\app\\main.txt");
  Write("C:\\app\\extras\\extra.txt");
  ASSERT_TRUE(files_.CreateDirectories(u"C:\\app\\data"));
  std::vector<std::string> unregistered;
  callbacks_.unregisterConduit = [&](const std::string& creator) {
    unregistered.push_back(creator);
    return true;
  };
  // Log indexes: 0 C:\app, 1 data, 2 extras folder, 3 main.txt, 4 extra.txt, 5 the DEMO conduit, 6
  // the data file. DoneList below gives 4 before 2 because the file goes before its folder.
  auto& u = Load({Item(TUninstItem::kDirectory, "C:\\app"), Item(TUninstItem::kDirectory, "C:\\app\\data"),
                  Item(TUninstItem::kDirectory, "C:\\app\\extras"), File("C:\\app\\main.txt", "main"),
                  File("C:\\app\\extras\\extra.txt", "extras"), Item(6, "DEMO")});
  EXPECT_TRUE(u.RunUninstall(u"extras", false, true, callbacks_));
  EXPECT_FALSE(Exists("C:\\app\\extras"));
  EXPECT_TRUE(Exists("C:\\app\\data"));
  EXPECT_TRUE(Exists("C:\\app\\main.txt"));
  EXPECT_EQ(lines_, std::vector<std::string>{});
  // The conduit callback is never called when only a component is removed.
  EXPECT_EQ(unregistered, std::vector<std::string>{});
  EXPECT_EQ(u.DoneList(), (std::vector<std::u16string>{u"4", u"2"}));  // in the order handled
  std::vector<std::string> left;
  for (const auto& item : u.Data().log) left.push_back(item.path);
  EXPECT_EQ(left, (std::vector<std::string>{"C:\\app", "C:\\app\\data", "C:\\app\\main.txt", "DEMO", kData}));
}

// Five shared files, each answered Yes. The progress callback stops the run once done reaches 3,
// so RunUninstall returns false and later files remain.
TEST_F(UninstallerTest, AnInterruptedRemovalCanBeRunAgain) {
  std::vector<TUninstItem> log = {Item(4, kDir)};
  for (int i = 0; i < 5; ++i) {
    const std::string path = std::string(kDir) + "\\f" + std::to_string(i) + ".txt";
    Write(path);
    log.push_back(File(path, "", {1, 0, 0, 0, 0, 0}));
  }
  for (auto& v : ArpEntry()) log.push_back(v);
  auto& u = Load(log);
  answers_ = {kAnswerYes, kAnswerYes, kAnswerYes, kAnswerYes, kAnswerYes};
  // keepGoing turns false from done == 3 on.
  callbacks_.progress = [](std::size_t, std::size_t done, bool& keepGoing) { keepGoing = done < 3; };
  EXPECT_FALSE(u.RunUninstall(u"", true, false, callbacks_));
  EXPECT_FALSE(Exists(std::string(kDir) + "\\f0.txt"));
  EXPECT_TRUE(Exists(std::string(kDir) + "\\f4.txt"));
  // The entry and the data are still there, so the removal can be started again.
  ASSERT_EQ(U8(FindUninstallData(*machine_, u"Demo", u"ACME")), kData);
  callbacks_.progress = nullptr;
  asked_.clear();
  // A fresh Uninstaller reads the same data file, as a second launch would.
  Uninstaller again(*machine_, 65001);
  std::string error;
  ASSERT_TRUE(again.ReadUninstallData(platform::text::Utf8ToWide(kData), error)) << error;
  EXPECT_TRUE(again.RunUninstall(u"", true, false, callbacks_));
  EXPECT_EQ(asked_.size(), 2u);  // only the files still there
  // This time the run reaches the folder, the entry values and the data file.
  EXPECT_FALSE(Exists(kDir));
  EXPECT_FALSE(IsProductInstalled(*machine_, u"Demo", u"ACME"));
  EXPECT_TRUE(lines_.empty());
}

// Paths that climb above the drive root with .. are refused and listed as not deleted. C:\app
// stays because theirs.txt, which the log never named, is still in it. Lines come as refused
// files, then the conduit (this fixture sets no unregisterConduit), then folders with a trailing
// backslash.
TEST_F(UninstallerTest, NeverLeavesTheMachineOrRemovesForeignFiles) {
  Write("C:\\app\\mine.txt");
  Write("C:\\app\\theirs.txt");
  auto& u = Load({Item(4, "C:\\app"), File("C:\\app\\mine.txt"), File("C:\\..\\..\\outside.txt"),
                  Item(2, "C:\\..\\..\\..\\etc\\hosts"), Item(4, "C:\\..\\.."), Item(6, "DEMO")});
  EXPECT_TRUE(u.RunUninstall(u"", true, false, callbacks_));
  EXPECT_FALSE(Exists("C:\\app\\mine.txt"));
  EXPECT_TRUE(Exists("C:\\app\\theirs.txt"));
  EXPECT_EQ(lines_, (std::vector<std::string>{"C:\\..\\..\\outside.txt", "C:\\..\\..\\..\\etc\\hosts", "Conduit: DEMO",
                                              "C:\\..\\..\\", "C:\\app\\"}));
}

// A hostile log: host paths, a link inside the machine that leads out of it, device names,
// control characters, other drives, network paths and overlong names. Files outside the
// machine stay, and what could not be removed is listed.
TEST_F(UninstallerTest, HostilePathsInTheLogTouchNothingOutsideTheMachine) {
  // A real folder outside the machine root, plus a symlink at the machine's C:\link that points at
  // it.
  const fsys::path outside = machine_->Root().parent_path() / "outside";
  fsys::create_directories(outside / "sub");
  platform::testing::WriteFileBytes(outside / "victim.txt", "outside");
  fsys::create_directory_symlink(outside, machine_->FilesRoot() / "link");
  const std::string host = (outside / "victim.txt").string();  // on the desktop: a rooted path on C:
  const std::string longName(300, 'n');
  Write("C:\\app\\mine.txt");
  // Only C:\app and mine.txt are plain paths inside the machine. Each other entry is a host path,
  // a path through the link, a device name, a control character, another drive, a network share,
  // an extended-length prefix or an overlong name.
  auto& u = Load({Item(4, "C:\\app"), File("C:\\app\\mine.txt"), File(host), Item(2, host), Item(4, outside.string()),
                  File("C:\\link\\victim.txt"), Item(4, "C:\\link\\sub"), Item(4, "C:\\link"), File("C:\\app\\CON"),
                  File("C:\\app\\NUL.txt"), File("C:\\app\\x\x01.txt"), File("D:\\victim.txt"),
                  File("\\\\server\\share\\victim.txt"), File("\\\\?\\C:\\victim.txt"), File("C:\\app\\" + longName)});
  EXPECT_TRUE(u.RunUninstall(u"", true, false, callbacks_));
  EXPECT_FALSE(Exists("C:\\app"));
  // The file behind the link keeps its bytes, and the link itself is left in place.
  EXPECT_EQ(platform::testing::ReadFileBytes(outside / "victim.txt"), "outside");
  EXPECT_TRUE(fsys::is_directory(outside / "sub"));
  EXPECT_TRUE(fsys::is_symlink(machine_->FilesRoot() / "link"));
  // The host-path entries are absent from the expected lines, while each path through the link or
  // of a refused form is listed.
  EXPECT_EQ(lines_, (std::vector<std::string>{"C:\\link\\victim.txt", "C:\\app\\CON", "C:\\app\\NUL.txt",
                                              "C:\\app\\x\x01.txt", "D:\\victim.txt", "\\\\server\\share\\victim.txt",
                                              "\\\\?\\C:\\victim.txt", "C:\\app\\" + longName,
                                              // the link's folders, which lead out of the machine
                                              "C:\\link\\", "C:\\link\\sub\\"}));
}

// Each conduit item calls unregisterConduit with its text, in log order. A false return is
// reported as a "Conduit: " line.
TEST_F(UninstallerTest, ConduitsGoThroughTheHotSyncPart) {
  std::vector<std::string> removed;
  callbacks_.unregisterConduit = [&](const std::string& creator) {
    removed.push_back(creator);
    return creator != "FAIL";
  };
  auto& u = Load({Item(6, "DEMO"), Item(6, "FAIL")});
  EXPECT_TRUE(u.RunUninstall(u"", true, false, callbacks_));
  EXPECT_EQ(removed, (std::vector<std::string>{"DEMO", "FAIL"}));
  EXPECT_EQ(lines_, std::vector<std::string>{"Conduit: FAIL"});
}

// A log with no items, not even the data file's own, makes RunUninstall return false.
TEST_F(UninstallerTest, AnEmptyLogReportsFalse) {
  Write(kData, engine::FormatUninstallData(Header(), {}));
  Uninstaller u(*machine_, 65001);
  std::string error;
  ASSERT_TRUE(u.ReadUninstallData(platform::text::Utf8ToWide(kData), error));
  EXPECT_FALSE(u.RunUninstall(u"", true, false, callbacks_));
}

}  // namespace
}  // namespace setup::uninstall

namespace setup::uninstall {
namespace {

// Command 58's removal: found through the product's entry, checked, scripts around it.
TEST(RemoveProductTest, Cases) {
  // Each Setup builds one machine state: no uninstall entry, an entry but no data file, a data
  // file five bytes short, a before script that returns false, a good file, or a file whose log is
  // empty.
  enum Setup { kNoEntry, kNoData, kDamaged, kScriptStops, kGood, kEmptyLog };
  struct Case {
    Setup setup;
    ProductRemoval::Outcome outcome;
    const char16_t* result;
    bool fileGone;
    std::vector<std::string> scripts;
  } cases[] = {
      {kNoEntry, ProductRemoval::kNotInstalled, u"", false, {}},
      {kNoData, ProductRemoval::kNotInstalled, u"", false, {}},
      {kDamaged, ProductRemoval::kInvalidData, u"", false, {}},
      {kScriptStops, ProductRemoval::kStopped, u"", false, {"before"}},
      {kGood, ProductRemoval::kDone, u"2", true, {"before", "after"}},
      {kEmptyLog, ProductRemoval::kDone, u"1", false, {"before", "after"}},
  };
  // Each case gets its own fresh desktop, so one case's removal cannot affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.setup));
    auto machine = platform::machine::Machine::OpenAt(platform::machine::Kind::Desktop,
                                                      platform::testing::NewTempDir("desktop"));
    auto& files = machine->Files();
    ASSERT_TRUE(files.CreateDirectories(u"C:\\Program Files\\ACME\\Demo"));
    auto write = [&](const std::u16string& path, const std::string& bytes) {
      auto f = files.Open(path, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
      ASSERT_TRUE(f);
      ASSERT_TRUE(f->Write(bytes.data(), bytes.size()));
    };
    write(u"C:\\Program Files\\ACME\\Demo\\app.exe", "x");
    if (c.setup != kNoEntry) {
      machine->Registry().SetValue(reg::Root::LocalMachine, kArpKey, reg::WideString(u"DisplayVersion", u"1"));
      machine->Registry().SetValue(
          reg::Root::LocalMachine, kArpKey,
          reg::WideString(u"UninstallString", u"\"C:\\Windows\\qlnuninst.exe\" \"C:\\Program Files\\ACME\\Demo\\uninst.dat\""));
    }
    auto header = Header();
    // Before and after scripts are told apart by their second argument, which the script callback
    // records.
    header.beforeScript = {package::ScriptCommand{56, {"%X%", "before", "", "", ""}, ""}};
    header.afterScript = {package::ScriptCommand{56, {"%X%", "after", "", "", ""}, ""}};
    std::vector<TUninstItem> log;
    if (c.setup != kEmptyLog) log = {File("C:\\Program Files\\ACME\\Demo\\app.exe"), Item(2, kData)};
    std::string bytes = engine::FormatUninstallData(header, log);
    if (c.setup == kDamaged) bytes.resize(bytes.size() - 5);
    if (c.setup != kNoData) write(u"C:\\Program Files\\ACME\\Demo\\uninst.dat", bytes);

    std::vector<std::string> ran;
    std::size_t items = 0;
    UninstallCallbacks callbacks;
    // The expected table: the after script runs only when the before script returns true; result
    // is "2" for the two-item log and "1" for the empty one. The item callback receives the log's
    // item count.
    auto r = RemoveProduct(
        *machine, 65001, u"Demo", u"ACME",
        [&](const package::ScriptList& list) {
          ran.push_back(list.at(0).args[1]);
          return c.setup != kScriptStops;
        },
        [&](std::size_t n) { items = n; }, callbacks);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(ran, c.scripts);
    EXPECT_EQ(!files.Exists(u"C:\\Program Files\\ACME\\Demo\\app.exe"), c.fileGone);
    if (c.setup == kGood) {
      EXPECT_EQ(items, 2u);
      EXPECT_FALSE(files.Exists(u"C:\\Program Files\\ACME\\Demo\\uninst.dat"));
    }
    if (c.setup == kDamaged) {
      EXPECT_FALSE(r.error.empty());
    }
  }
}

// A maintenance install starts from the selection the previous install stored.
TEST_F(UninstallerTest, StoredSelectionIsTheHeadersText) {
  // StoredSelection gives the header's text when it is non-empty, and nothing when the text is
  // empty or the file does not parse.
  auto header = Header();
  header.text = "main, extras";
  Write(kData, engine::FormatUninstallData(header, {Item(2, kData)}));
  EXPECT_EQ(StoredSelection(*machine_, 65001, platform::text::Utf8ToWide(kData)), std::u16string(u"main, extras"));
  header.text.clear();  // an older file kept none
  Write(kData, engine::FormatUninstallData(header, {Item(2, kData)}));
  EXPECT_FALSE(StoredSelection(*machine_, 65001, platform::text::Utf8ToWide(kData)));
  // Only the mark, so parsing fails.
  Write(kData, "hUNS");  // damaged
  EXPECT_FALSE(StoredSelection(*machine_, 65001, platform::text::Utf8ToWide(kData)));
}

// The fuzz target's seeds are whole, readable files (so fuzzing starts from valid input).
// The fuzzer starts from these two hand-made files (the rest of its corpus is what it grew,
// mostly damaged on purpose): they must be real data files.
TEST(UninstallDataTest, FuzzSeedsAreReadable) {
  // CESUITE_SOURCE_DIR is supplied by the build as the source tree's path.
  const std::filesystem::path seeds = std::filesystem::path(CESUITE_SOURCE_DIR) / "fuzz/corpus/fuzz_uninst";
  // One seed uses the newest mark and one the oldest, eUNS. The parser fills in the older seed's
  // missing messages, so both must give the full message list and end with the data file's own
  // entry.
  for (const char* name : {"full-hUNS", "old-eUNS"}) {
    SCOPED_TRACE(name);
    const auto data = ParseUninstallData(platform::testing::ReadFileBytes(seeds / name));
    EXPECT_EQ(data.header.softwareName, "Demo");
    EXPECT_EQ(data.header.messages.size(), engine::UninstallMessageNumbers().size());
    ASSERT_FALSE(data.log.empty());
    EXPECT_EQ(data.log.back().kind, TUninstItem::kCreatedFile);
  }
}

}  // namespace
}  // namespace setup::uninstall
