// The script's commands on files, the registry, DLLs, shortcuts, programs, HTTP and the
// device link.
#include <filesystem>

#include "platform/dll/dll.h"
#include "platform/fs/tests/pe_fixture.h"
#include "platform/http/testing/http_server.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "setup/engine/tests/script_fixture.h"

namespace setup::engine::testing {
namespace {

namespace reg = platform::registry;
using platform::testing::ProgramOutput;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

class CommandsTest : public ScriptTest {
 protected:
  // Maps a relative path to the host folder behind drive C:. The tests open "C:\data.txt" and read
  // it back at Host("data.txt").
  std::filesystem::path Host(const char* relative) { return desktop_.FilesRoot() / relative; }
};

// Only one script file can be open at once, and FILE_CLOSE releases it for the next FILE_OPEN.
TEST_F(CommandsTest, TheScriptFile) {
  Run(R"(FILE_OPEN "%R1%" "C:\data.txt" "0"
FILE_OPEN "%R2%" "C:\other.txt" "0"
FILE_WRITE "first "
FILE_WRITE_LINE "line"
FILE_WRITE_LINE "second"
FILE_WRITE "third no end"
FILE_CLOSE)");
  EXPECT_EQ(Var(u"%R1%"), "OK");
  EXPECT_EQ(Var(u"%R2%"), "ERROR");  // one file at a time
  EXPECT_FALSE(desktop_.Files().FileExists(u"C:\\other.txt"));
  // FILE_WRITE_LINE appends CR LF, while FILE_WRITE appends nothing, so the last text has no line
  // end.
  EXPECT_EQ(ReadFileBytes(Host("data.txt")), "first line\r\nsecond\r\nthird no end");
  EXPECT_FALSE(interpreter_.ScriptFileOpen());

  // CR LF and a lone CR each end a line, a lone LF does not, and the final "last" has no
  // terminator. Six reads therefore give five lines and then "EOF".
  WriteFileBytes(Host("lines.txt"), "one\r\ntwo\rthree\nstill three\r\n\r\nlast");
  Run(R"(FILE_OPEN "%R%" "C:\lines.txt" "0"
FILE_READ_LINE "%L1%"
FILE_READ_LINE "%L2%"
FILE_READ_LINE "%L3%"
FILE_READ_LINE "%L4%"
FILE_READ_LINE "%L5%"
FILE_READ_LINE "%L6%"
FILE_CLOSE
FILE_OPEN "%R%" "C:\lines.txt" "0"
FILE_READ "%B1%" "5"
FILE_READ "%B2%" "1000"
FILE_READ "%B3%" "10"
FILE_CLOSE)");
  EXPECT_EQ(Var(u"%L1%"), "one");
  EXPECT_EQ(Var(u"%L2%"), "two");
  EXPECT_EQ(Var(u"%L3%"), "three\nstill three");  // a lone LF does not end a line
  EXPECT_EQ(Var(u"%L4%"), "");
  EXPECT_EQ(Var(u"%L5%"), "last");
  EXPECT_EQ(Var(u"%L6%"), "EOF");
  // FILE_READ takes raw bytes with their line ends: the first 5 bytes are "one\r\n".
  EXPECT_EQ(Var(u"%B1%"), "one\r\n");
  EXPECT_EQ(Var(u"%B2%").size(), 29u);  // the rest of the 34 bytes
  // After the second read consumed the rest, nothing remains, so the third read gives "EOF".
  EXPECT_EQ(Var(u"%B3%"), "EOF");

  // Without an open file, writes and reads set %ErrorCode%.
  Run(R"(SET "%ErrorCode%" "0"
FILE_WRITE "x")");
  EXPECT_EQ(Var(u"%ErrorCode%"), "1");
  Run(R"(SET "%ErrorCode%" "0"
FILE_READ_LINE "%L%")");
  EXPECT_EQ(Var(u"%ErrorCode%"), "1");

  // A signature: the first 4 bytes as a little-endian number.
  WriteFileBytes(Host("magic.bin"), std::string("\x01\x02\x00\x00rest", 8));
  // The signature argument is compared with the first 4 bytes read little-endian. Here 0x01 + 0x02
  // × 256 = 513, so "513" matches and "514" does not. A missing file is created when its folder
  // exists, but a file whose folder is missing gives ERROR.
  Run(R"(FILE_OPEN "%R%" "C:\magic.bin" "513"
FILE_READ "%B%" "4"
FILE_CLOSE
FILE_OPEN "%R2%" "C:\magic.bin" "514"
FILE_CLOSE
FILE_OPEN "%R3%" "C:\new.bin" "1"
FILE_CLOSE
FILE_OPEN "%R4%" "C:\No Folder\x.bin" "0")");
  EXPECT_EQ(Var(u"%R%"), "OK");
  EXPECT_EQ(Var(u"%B%"), "rest");  // reading goes on after the signature
  EXPECT_EQ(Var(u"%R2%"), "MAGICERROR");
  EXPECT_EQ(Var(u"%R3%"), "MAGICERROR");  // created, too short for a signature
  EXPECT_TRUE(desktop_.Files().FileExists(u"C:\\new.bin"));
  EXPECT_EQ(Var(u"%R4%"), "ERROR");
}

TEST_F(CommandsTest, Registry) {
  auto& hive = desktop_.Registry();
  // Leading and trailing backslashes on a key are dropped, since "\Software\ACME\Demo\" is read
  // back as "Software\ACME\Demo". A root name that is not recognized falls back to the root of the
  // previous command, which is HKEY_CURRENT_USER here for both "somewhere" and "other root keeps
  // the last".
  Run(R"(REGISTRY_WRITE "HKEY_LOCAL_MACHINE" "\Software\ACME\Demo\" "Count" "42"
REGISTRY_WRITE "HKEY_CURRENT_USER" "Software\ACME" "Name" "%SoftwareName% 2"
REGISTRY_WRITE "somewhere" "Software\ACME" "Big" "4294967296"
REGISTRY_READ "%A%" "HKEY_LOCAL_MACHINE" "Software\ACME\Demo" "Count" "none"
REGISTRY_READ "%B%" "HKEY_CURRENT_USER" "Software\ACME" "Name" "none"
REGISTRY_READ "%C%" "HKEY_CURRENT_USER" "Software\ACME" "Missing" "default of %SoftwareName%"
REGISTRY_READ "%D%" "HKEY_CURRENT_USER" "Software\Nowhere" "Name" "no key"
REGISTRY_READ "%E%" "other root keeps the last" "Software\ACME" "Big" "")");
  // A number that fits 32 bits is stored as a DWORD.
  EXPECT_EQ(reg::DataAsDword(*hive.QueryValue(reg::Root::LocalMachine, u"Software\\ACME\\Demo", u"Count")), 42u);
  auto name = hive.QueryValue(reg::Root::CurrentUser, u"Software\\ACME", u"Name");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->type, reg::REG_SZ);
  // The setup's single-byte text, stored by the system as UTF-16 with its NUL.
  EXPECT_EQ(name->data, reg::WideString(u"", u"Demo 2").data);
  // 4294967296 is 2^32, one past the DWORD range, so it is stored as text instead.
  EXPECT_EQ(hive.QueryValue(reg::Root::CurrentUser, u"Software\\ACME", u"Big")->type, reg::REG_SZ);
  EXPECT_EQ(Var(u"%A%"), "42");
  EXPECT_EQ(Var(u"%B%"), "Demo 2");
  EXPECT_EQ(Var(u"%C%"), "default of Demo");
  EXPECT_EQ(Var(u"%D%"), "no key");
  EXPECT_FALSE(hive.KeyExists(reg::Root::CurrentUser, u"Software\\Nowhere"));  // reading creates nothing
  EXPECT_EQ(Var(u"%E%"), "4294967296");

  hive.SetValue(reg::Root::CurrentUser, u"Software\\ACME", reg::Value{u"Bin", reg::REG_BINARY, {1, 2}});
  hive.SetValue(reg::Root::CurrentUser, u"Software\\ACME", reg::WideString(u"Wide", u"w\u00e9"));
  // Only string types are read: a REG_BINARY value yields the default, and a UTF-16 "é" comes back
  // as the UTF-8 bytes C3 A9.
  Run(R"(REGISTRY_READ "%F%" "HKEY_CURRENT_USER" "Software\ACME" "Bin" "binary gives the default"
REGISTRY_READ "%G%" "HKEY_CURRENT_USER" "Software\ACME" "Wide" "")");
  EXPECT_EQ(Var(u"%F%"), "binary gives the default");
  EXPECT_EQ(Var(u"%G%"), "w\xC3\xA9");

  // An empty value name deletes the whole key. Deleting a value under a missing key still leaves
  // that key created.
  Run(R"(REGISTRY_DELETE "HKEY_CURRENT_USER" "Software\ACME" "Name"
REGISTRY_DELETE "HKEY_LOCAL_MACHINE" "Software\ACME\Demo" ""
REGISTRY_DELETE "HKEY_CURRENT_USER" "Software\Fresh" "NotThere")");
  EXPECT_FALSE(hive.QueryValue(reg::Root::CurrentUser, u"Software\\ACME", u"Name"));
  EXPECT_TRUE(hive.QueryValue(reg::Root::CurrentUser, u"Software\\ACME", u"Wide"));
  EXPECT_FALSE(hive.KeyExists(reg::Root::LocalMachine, u"Software\\ACME\\Demo"));
  EXPECT_TRUE(hive.KeyExists(reg::Root::CurrentUser, u"Software\\Fresh"));  // opened with creation

  // IS INSTALLED looks for the uninstall entry with its version.
  const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ACME Demo";
  // The uninstall key is named company, space, program ("ACME Demo"), and IS_INSTALLED gives 1
  // only once that key holds a DisplayVersion.
  Run(R"(IS_INSTALLED "%I1%" "Demo" "ACME")");
  hive.SetValue(reg::Root::LocalMachine, key, reg::AnsiString(u"DisplayVersion", "2.0"));
  Run(R"(IS_INSTALLED "%I2%" "Demo" "ACME"
IS_INSTALLED "%I3%" "Other" "ACME")");
  EXPECT_EQ(Var(u"%I1%"), "0");
  EXPECT_EQ(Var(u"%I2%"), "1");
  EXPECT_EQ(Var(u"%I3%"), "0");
}

TEST_F(CommandsTest, ReusePreviousSelection) {
  // "main, old" matches neither "main" nor "main, extras", and the run below leaves %SetupType% at
  // 2.
  variables_.SetSetupTypePresets({u"main", u"main, extras", u"custom"});
  std::u16string askedFor;
  // The callback records the file it was asked about, so an empty askedFor proves the selection
  // was never read.
  interpreter_.Functions().storedSelection = [&](const std::u16string& file) -> std::optional<std::u16string> {
    askedFor = file;
    return u"main, old";
  };
  Run("REUSE_PREVIOUS_SELECTION");  // not installed: nothing
  EXPECT_EQ(askedFor, u"");
  const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ACME Demo";
  desktop_.Registry().SetValue(reg::Root::LocalMachine, key, reg::AnsiString(u"DisplayVersion", "1.0"));
  // The second quoted part of UninstallString is the data file that storedSelection receives once
  // that file exists.
  desktop_.Registry().SetValue(
      reg::Root::LocalMachine, key,
      reg::AnsiString(u"UninstallString", "\"C:\\Windows\\qlnuninst.exe\" \"C:\\Program Files\\Demo\\uninst.dat\""));
  Run("REUSE_PREVIOUS_SELECTION");  // the data file is missing: nothing
  EXPECT_EQ(askedFor, u"");
  WriteFileBytes(Host("Program Files/Demo/uninst.dat"), "data");
  Run("REUSE_PREVIOUS_SELECTION");
  EXPECT_EQ(askedFor, u"C:\\Program Files\\Demo\\uninst.dat");
  EXPECT_EQ(Var(u"%SetupType%"), "2");
  EXPECT_EQ(variables_.ComponentSelection(), u"main, old");
}

TEST_F(CommandsTest, FilesAndFolders) {
  // MakePe gives a PE image whose version the table expects as 1.2.3.4. Text files report 0.0.0.0.
  WriteFileBytes(Host("Tools/app.exe"), platform::fs::testing::MakePe());
  WriteFileBytes(Host("Tools/readme.txt"), "12345");
  // NAME keeps only the last component. EXTENSION looks at that name only (so "sub.dir" is
  // ignored) and returns from its last dot. EXISTENCE ignores case but does not treat "~" names as
  // short forms. A missing file has size 0.
  const std::pair<const char*, const char*> info[] = {
      {R"(FILE_INFO "%R%" "C:\Tools\sub.dir\app.tar.gz" "NAME")", "app.tar.gz"},
      {R"(FILE_INFO "%R%" "C:\Tools\sub.dir\app" "EXTENSION")", ""},
      {R"(FILE_INFO "%R%" "C:\Tools\app.tar.gz" "EXTENSION")", ".gz"},
      {R"(FILE_INFO "%R%" "C:\Tools\sub\app.exe" "PATH")", "C:\\Tools\\sub"},
      {R"(FILE_INFO "%R%" "C:\Tools\sub\app.exe" "DRIVE")", "C:"},
      {R"(FILE_INFO "%R%" "\\server\share\x.exe" "DRIVE")", "\\\\server\\share"},
      {R"(FILE_INFO "%R%" "C:\tools\READ~ME.txt" "EXISTENCE")", "0"},
      {R"(FILE_INFO "%R%" "C:\tools\README.TXT" "EXISTENCE")", "1"},
      {R"(FILE_INFO "%R%" "C:\Tools" "EXISTENCE")", "0"},  // a folder is no file
      {R"(FILE_INFO "%R%" "C:\Tools\readme.txt" "SIZE")", "5"},
      {R"(FILE_INFO "%R%" "C:\Tools\missing.txt" "SIZE")", "0"},
      {R"(FILE_INFO "%R%" "C:\Tools\app.exe" "VERSION")", "1.2.3.4"},
      {R"(FILE_INFO "%R%" "C:\Tools\readme.txt" "VERSION")", "0.0.0.0"},
      {R"(FIND_FILE "%R%" "*.exe" "C:\Tools\")", "1"},
      {R"(FIND_FILE "%R%" "*.dll" "C:\Tools")", "0"},
      {R"(FIND_FILE "%R%" "x" "C:\No Such Folder")", "0"},
  };
  for (const auto& [script, expected] : info) {
    SCOPED_TRACE(script);
    // Resetting to "unset" before each row proves that the command itself wrote %R%.
    variables_.Set(u"%R%", u"unset");
    Run(script);
    EXPECT_EQ(Var(u"%R%"), expected);
  }
  // The second COPY_FILE overwrites the first copy. Folders are accepted with or without a
  // trailing backslash.
  Run(R"(CREATE_FOLDER "C:\New\"
COPY_FILE "C:\Tools\readme.txt" "C:\New\copy.txt"
COPY_FILE "C:\Tools\app.exe" "C:\New\copy.txt"
CREATE_FOLDER "C:\Gone"
REMOVE_FOLDER "C:\Gone\"
DELETE_FILE "C:\Tools\readme.txt")");
  EXPECT_EQ(ReadFileBytes(Host("New/copy.txt")), platform::fs::testing::MakePe());  // replaced
  EXPECT_FALSE(std::filesystem::exists(Host("Gone")));
  EXPECT_FALSE(std::filesystem::exists(Host("Tools/readme.txt")));
}

TEST_F(CommandsTest, Shortcuts) {
  WriteFileBytes(Host("Program Files/Demo/demo.exe"), "program");
  // Doubled quotes inside an argument stand for one quote, so the shortcut's arguments become
  // /start "now".
  Run(R"(CREATE_SHORTCUT "%DesktopDir%" "Demo" "C:\Program Files\Demo\demo.exe" "C:\Program Files\Demo" "/start ""now""")");
  const std::u16string link = variables_.Expand(u"%DesktopDir%\\Demo.lnk");
  ASSERT_TRUE(desktop_.Files().FileExists(link)) << platform::text::WideToUtf8(link);
  // The external lnkinfo tool reads the host file that Resolve maps the link to, and prints the
  // fields checked below.
  const std::string report = ProgramOutput({"lnkinfo", desktop_.Files().Resolve(link)->string()});
  EXPECT_NE(report.find("Local path\t\t\t: C:\\Program Files\\Demo\\demo.exe"), std::string::npos) << report;
  EXPECT_NE(report.find("Command line arguments\t\t: /start \"now\""), std::string::npos) << report;
  EXPECT_NE(report.find("Working directory\t\t: C:\\Program Files\\Demo"), std::string::npos) << report;
  // The name is given without ".lnk", and the folder may end in a backslash.
  Run(R"(DELETE_SHORTCUT "%DesktopDir%\" "Demo")");
  EXPECT_FALSE(desktop_.Files().FileExists(link));
}

TEST_F(CommandsTest, CallDll) {
  std::filesystem::create_directories(Host("Tools"));
  std::filesystem::copy_file(DLL_TESTLIB, Host("Tools/helper.dll"));
  WriteFileBytes(Host("Tools/text.dll"), "no library");
  // Each case gives the script, the expected %DLLResult% and the expected %ErrorCode%. An empty or
  // INTEGER result type yields a number, and STRING yields text. A missing function, a missing
  // file and a file that is no library all give ERROR with code 2.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {R"(CALL_DLL "C:\Tools\helper.dll" "Add" "" "40, 2")", "42", "0"},
      {R"(CALL_DLL "C:\Tools\helper.dll" "Add" "INTEGER" " -5 ,x3y")", "-2", "0"},
      {R"(CALL_DLL "C:\Tools\helper.dll" "Length" "" """four""")", "4", "0"},
      {R"(CALL_DLL "C:\Tools\helper.dll" "Join" "STRING" """%SoftwareName%"", 7, ""a, b""")", "Demo|7|a, b", "0"},
      // The list goes on in the fifth argument.
      {R"(CALL_DLL "C:\Tools\helper.dll" "Weighted" "" "1,2,3,4,5," "6,7,8,9,10")", "385", "0"},
      {R"(CALL_DLL "C:\Tools\helper.dll" "NoSuchFunction" "" "")", "ERROR", "2"},
      {R"(CALL_DLL "C:\Tools\missing.dll" "Add" "" "1,2")", "ERROR", "2"},
      {R"(CALL_DLL "C:\Tools\text.dll" "Add" "" "1,2")", "ERROR", "2"},
  };
  for (const auto& [script, result, error] : cases) {
    SCOPED_TRACE(script);
    // Resetting %ErrorCode% to 0 lets a successful call prove that it set no error.
    variables_.Set(u"%ErrorCode%", u"0");
    Run(script);
    EXPECT_EQ(Var(u"%DLLResult%"), result);
    EXPECT_EQ(Var(u"%ErrorCode%"), error);
  }
  // The STRING result goes back to the library's own freememory. (The test holds the library
  // loaded, so that its count survives the script's load and free.)
  auto held = platform::dll::Library::Load(desktop_.Files(), u"C:\\Tools\\helper.dll");
  ASSERT_TRUE(held.ok());
  Run(R"(CALL_DLL "C:\Tools\helper.dll" "FreedCount" "" ""
SET "%BEFORE%" "%DLLResult%"
CALL_DLL "C:\Tools\helper.dll" "Join" "STRING" """x"",1,""y"""
CALL_DLL "C:\Tools\helper.dll" "FreedCount" "" "")");
  // One STRING call must raise the library's freed count by exactly one.
  EXPECT_EQ(std::stoi(Var(u"%DLLResult%")), std::stoi(Var(u"%BEFORE%")) + 1);
}

TEST(DllParameters, AreParsedLeftToRight) {
  using platform::dll::Argument;
  // Commas separate items, and spaces around them are trimmed. Empty items are skipped. A quoted
  // string keeps its commas, text after its closing quote up to the next comma is dropped, and an
  // unclosed quote runs to the end. An integer stops at its first non-digit, and "12abc-3" yields
  // no second item.
  const std::pair<const char*, std::vector<Argument>> cases[] = {
      {"", {}},
      {" 1 , 2 ", {Argument::Integer(1), Argument::Integer(2)}},
      {"\"a, b\",3", {Argument::String("a, b"), Argument::Integer(3)}},
      {"\"\"", {Argument::String("")}},
      {",,5,", {Argument::Integer(5)}},
      {"\"x\" junk, 2", {Argument::String("x"), Argument::Integer(2)}},
      {"\"open", {Argument::String("open")}},
      {"12abc-3", {Argument::Integer(12)}},  // the integer conversion: "12-3" reads as 12
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDllParameters(text), expected);
  }
}

TEST_F(CommandsTest, RunAndOpen) {
  const auto prog = Host("Tools/prog.exe");
  // The program is a shell script that writes its arguments, each followed by "|", to args.txt in
  // its working folder. The file appears under Tools, so the program ran in its own folder.
  WriteFileBytes(prog, "#!/bin/sh\nprintf '%s|' \"$@\" > args.txt\n");
  std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
  // The doubled quotes group "a b" into one argument, and c becomes a second.
  Run(R"(RUN "C:\Tools\prog.exe" """a b"" c" "1")");  // waits: the file is there at once
  EXPECT_EQ(ReadFileBytes(Host("Tools/args.txt")), "a b|c|");
  Run(R"(RUN "C:\Tools\none.exe" "" "1")");  // nothing to start: nothing happens
}

TEST_F(CommandsTest, Http) {
  using Server = platform::http::testing::HttpTestServer;
  Server server([](const Server::Request& request) {
    Server::Reply reply;
    // The space in "my file.bin" reaches the server encoded as %20.
    if (request.target == "/my%20file.bin") {
      reply.body = std::string(100000, 'd');
    } else if (request.target == "/text") {
      reply.body = "caf\xC3\xA9";
    } else if (request.target == "/stall") {
      reply.body = std::string(100000, 's');
      // This reply stalls, so its download is still in progress when the abort below runs.
      reply.stallAfter = 10;
    } else if (request.target == "/form") {
      reply.body = "ok";
    } else {
      // Any other target answers 404, and GET_TEXT then leaves its variable empty.
      reply.status = 404;
    }
    return reply;
  });
  // The wizard records each progress report as (bytes so far, total, finished).
  FakeWizard wizard;
  interpreter_.SetWizard(&wizard);
  variables_.Set(u"%URL%", platform::text::Utf8ToWide(server.Url("")));
  Run(R"(DOWNLOAD "%URL%/my file.bin" "C:\got.bin"
GET_TEXT "%T%" "%URL%/text"
GET_TEXT "%T2%" "%URL%/missing"
POST "%URL%/form" "a=1&b=%SoftwareName%")");
  EXPECT_EQ(ReadFileBytes(Host("got.bin")), std::string(100000, 'd'));
  ASSERT_FALSE(wizard.progress.empty());
  EXPECT_EQ(wizard.progress.back(), std::make_tuple(std::uint64_t{100000}, std::uint64_t{100000}, true));
  EXPECT_EQ(Var(u"%T%"), "caf\xC3\xA9");
  EXPECT_EQ(Var(u"%T2%"), "");
  // Variables in the POST body are expanded before it is sent.
  EXPECT_EQ(server.Requests().back().body, "a=1&b=Demo");

  // A download to a folder that does not exist, and one that a script aborts from the
  // progress report (as a button's script does while the wizard handles events).
  wizard.progress.clear();
  Run(R"(DOWNLOAD "%URL%/my file.bin" "C:\No Folder\got.bin")");
  EXPECT_FALSE(desktop_.Files().FileExists(u"C:\\No Folder\\got.bin"));
  // A download that fails still ends with a finished report, and it leaves no file.
  EXPECT_EQ(std::get<2>(wizard.progress.back()), true);
  // Runs after each report: once bytes have arrived and the download is unfinished, a nested
  // ABORT_DOWNLOAD stops it. The outer script then goes on to its next line, and no file is left.
  wizard.onProgress = [&] {
    if (std::get<0>(wizard.progress.back()) > 0 && !std::get<2>(wizard.progress.back())) Run("ABORT_DOWNLOAD");
  };
  Run(R"(DOWNLOAD "%URL%/stall" "C:\stall.bin"
SET "%AFTER%" "went on")");
  EXPECT_FALSE(desktop_.Files().FileExists(u"C:\\stall.bin"));
  EXPECT_EQ(Var(u"%AFTER%"), "went on");
}

// A device that answers, to show the connection steps the commands take.
class AnsweringDevice : public NoDeviceLink {
 public:
  int checks = 0, connects = 0;
  bool connected = false;
  bool CheckDevice() override { return ++checks, true; }
  bool Connect(bool skipCheck) override {
    ++connects;
    EXPECT_TRUE(skipCheck);
    connected = true;
    return true;
  }
  bool IsConnected() override { return connected; }
  bool GetOSVersion(int which, std::u16string& text) override {
    // Selector 2 gives the full version "5.1", selector 0 gives the major "5", and any other
    // selector gives "1".
    text = which == 2 ? u"5.1" : which == 0 ? u"5" : u"1";
    return true;
  }
  bool GetFreeStoreSpace(std::uint32_t& bytes) override {
    bytes = 1234567;
    return true;
  }
  std::u16string DeviceSerial() override { return u"00A1"; }
};

TEST_F(CommandsTest, DeviceCommandsWithoutADevice) {
  // With no device link, every query returns normally with a neutral value. DEVICE_FILE_READ
  // writes nothing, so %R% keeps "unset".
  const std::pair<const char*, const char*> cases[] = {
      {R"(DEVICE_PRESENT "%R%")", "0"},
      {R"(DEVICE_OWNER "%R%" "NAME")", ""},
      {R"(DEVICE_VERSION "%R%" "FULL")", "0"},
      {R"(DEVICE_FILE_INFO "%R%" "\x.txt" "EXISTENCE")", "0"},
      {R"(DEVICE_FILE_INFO "%R%" "\x.txt" "NAME")", ""},
      {R"(DEVICE_FIND "%R%" "x.txt" "\Windows")", "0"},
      {R"(DEVICE_FILE_OPEN "%R%" "\x.txt" "0")", "ERROR"},
      {R"(DEVICE_FILE_READ "%R%" "10")", "unset"},
      {R"(DEVICE_REGISTRY_READ "%R%" "HKEY_LOCAL_MACHINE" "Software" "x" "default")", ""},
      {R"(DEVICE_APP_INSTALLED "%R%")", "0"},
      {R"(DEVICE_BUILD "%R%")", ""},
      {R"(DEVICE_PROCESSOR "%R%")", ""},
      {R"(DEVICE_EXTRA_PROCESSOR "%R%")", "0"},
      {R"(DEVICE_FREE_SPACE "%R%" "STRING")", ""},
      {R"(DEVICE_PROBE_TEXT "%R%")", ""},
      {R"(DEVICE_XSCALE "%R%")", "0"},
      {R"(PALM_USER_COUNT "%R%")", "0"},
      {R"(PALM_USER_NAME "%R%" "1")", ""},
  };
  for (const auto& [script, expected] : cases) {
    SCOPED_TRACE(script);
    variables_.Set(u"%R%", u"unset");
    variables_.Set(u"%ErrorCode%", u"0");
    EXPECT_EQ(Run(script), kRunNormal);
    EXPECT_EQ(Var(u"%R%"), expected);
  }
  Run(R"(SET "%ErrorCode%" "0"
DEVICE_FILE_WRITE "x")");
  // Writing or reading a device file without an open file sets %ErrorCode% to 1.
  EXPECT_EQ(Var(u"%ErrorCode%"), "1");
  Run(R"(SET "%ErrorCode%" "0"
DEVICE_FILE_READ_LINE "%R%")");
  EXPECT_EQ(Var(u"%ErrorCode%"), "1");
  // Commands that only act do nothing, and nothing reaches the wizard.
  FakeWizard wizard;
  interpreter_.SetWizard(&wizard);
  Run(R"(DEVICE_RUN "\x.exe" ""
DEVICE_CREATE_FOLDER "\New"
UPLOAD "C:\x" "\x"
DEVICE_REGISTRY_WRITE "HKEY_CURRENT_USER" "Software\x" "v" "1"
DEVICE_FILE_CLOSE)");
  EXPECT_TRUE(wizard.calls.empty());
}

TEST_F(CommandsTest, DeviceCommandsConnectFirst) {
  AnsweringDevice device;
  interpreter_.SetDeviceLink(&device);
  // DEVICE_PRESENT only runs CheckDevice, so connects stays 0.
  Run(R"(DEVICE_PRESENT "%P%")");
  EXPECT_EQ(Var(u"%P%"), "1");
  EXPECT_EQ(device.connects, 0);  // DEVICE PRESENT only asks
  Run(R"(DEVICE_VERSION "%V%" "FULL"
DEVICE_VERSION "%M%" "MAJOR"
DEVICE_FREE_SPACE "%S%" "STRING"
DEVICE_FREE_SPACE "%N%" ""
DEVICE_PROBE_TEXT "%T%")");
  // The first command that needs the device connects, and later ones see IsConnected and reuse the
  // link.
  EXPECT_EQ(device.connects, 1);  // connected once, then kept
  EXPECT_EQ(Var(u"%V%"), "5.1");
  EXPECT_EQ(Var(u"%M%"), "5");
  // With "STRING", the free space is grouped in thousands; without it, the plain number is given.
  EXPECT_EQ(Var(u"%S%"), "1,234,567");
  EXPECT_EQ(Var(u"%N%"), "1234567");
  EXPECT_EQ(Var(u"%T%"), "00A1");
  // The PALM commands read these function hooks rather than the device link.
  interpreter_.Functions().palmUserCount = [] { return 2; };
  interpreter_.Functions().palmUserName = [](int position) { return position == 2 ? u"Second" : u"First"; };
  Run(R"(PALM_USER_COUNT "%C%"
PALM_USER_NAME "%U%" "2")");
  EXPECT_EQ(Var(u"%C%"), "2");
  EXPECT_EQ(Var(u"%U%"), "Second");
}

class FakeWindows : public WindowCommands {
 public:
  std::vector<std::string> closed;
  // A window matches only class DemoMain, with an empty title or the title "Demo".
  bool Exists(const std::u16string& className, const std::u16string& title) override {
    return className == u"DemoMain" && (title.empty() || title == u"Demo");
  }
  // Each call is recorded as "class/title" plus " quit" or " close". The result is whether a
  // matching window existed.
  bool Close(const std::u16string& className, const std::u16string& title, bool quit) override {
    closed.push_back(platform::text::WideToUtf8(className + u"/" + title) + (quit ? " quit" : " close"));
    return Exists(className, title);
  }
};

TEST_F(CommandsTest, Windows) {
  Run(R"(WINDOW_EXISTS "%W0%" "DemoMain" "")");
  EXPECT_EQ(Var(u"%W0%"), "0");  // no window directory: nothing is found
  FakeWindows windows;
  interpreter_.SetWindows(&windows);
  Run(R"(WINDOW_EXISTS "%W1%" "DemoMain" ""
WINDOW_EXISTS "%W2%" "DemoMain" "%SoftwareName%"
WINDOW_EXISTS "%W3%" "Other" ""
CLOSE_WINDOW "DemoMain" "" "1"
CLOSE_WINDOW "DemoMain" "Demo" "0")");
  EXPECT_EQ(Var(u"%W1%"), "1");
  EXPECT_EQ(Var(u"%W2%"), "1");
  EXPECT_EQ(Var(u"%W3%"), "0");
  // A third argument of "1" asks for quit, and "0" asks for close. Variables in the title are
  // expanded first.
  EXPECT_EQ(windows.closed, (std::vector<std::string>{"DemoMain/ quit", "DemoMain/Demo close"}));
}

}  // namespace
}  // namespace setup::engine::testing
