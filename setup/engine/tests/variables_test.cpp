/*
 * Tests SetupVariables against the desktop machine: how %name% expansion picks, replaces and trims
 * values, how computed values follow the machine's settings, registry, files and clock, and how
 * Set, setup-type presets, the common shell folder switch, user variables and engine variables
 * behave. Each VariablesTest starts from a fixed product, fixed directories, a fixed command line
 * and three presets, so expected paths can be written out in full. Separate tests cover the
 * ordering of TVariableList, IntegerOf and RegistryValueText.
 */
#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "setup/engine/variables.h"

namespace pk = setup::package;
using platform::registry::Root;
using platform::text::WideToUtf8;

namespace setup::engine {
namespace {

std::string U8(const std::u16string& s) { return WideToUtf8(s); }

class VariablesTest : public ::testing::Test {
 protected:
  VariablesTest() : desktop_(platform::machine::Machine::Desktop()), vars_(desktop_, 65001) {
    vars_.SetProductNames(u"Demo", u"ACME");
    // These directories are given with a trailing backslash; the expansion cases show that
    // backslash removed.
    vars_.SetTempSetupDir(u"C:\\users\\user\\Temp\\qln001\\");
    vars_.SetSourceDir(u"C:\\dist\\");
    vars_.SetCommandLine({u"C:\\dist\\setup.exe", u"/silent", u"second"});
    // Preset i is the component selection for %SetupType% i, as SetupTypeSelectsTheComponentPreset
    // traces.
    vars_.SetSetupTypePresets({u"main", u"main, extras", u"custom"});
    // This is what makes %AppData% a directory variable, so it loses a trailing backslash while
    // %Other% keeps its own.
    vars_.SetDirectoryEntries({u"%AppData%\\"});
    vars_.List().SetValue(u"%InstallDir%", u"C:\\Program Files\\ACME\\Demo\\");
    vars_.List().SetValue(u"%ProgramGroup%", u"ACME Demo");
    // Parameter 0 makes %CmdLineParam% the program path of the command line.
    vars_.List().SetValue(u"%CmdParamNum%", u"0");
  }
  // With ampersand set, only the product and company names have their & doubled.
  std::string Expand(const std::u16string& text, bool ampersand = false) { return U8(vars_.Expand(text, ampersand)); }

  platform::machine::Machine& desktop_;
  SetupVariables vars_;
};

TEST_F(VariablesTest, ExpansionEdgeCases) {
  vars_.List().SetValue(u"%AppData%", u"C:\\data\\");  // a directory variable (section 10 names it)
  vars_.List().SetValue(u"%Other%", u"C:\\other\\");   // not one
  // %A% and %Z% each expand to another name, to test how far replacement goes; %Self% names
  // itself.
  vars_.List().SetValue(u"%A%", u"%B%");
  vars_.List().SetValue(u"%B%", u"b");
  vars_.List().SetValue(u"%Z%", u"%A%");
  vars_.List().SetValue(u"%Self%", u"x%Self%y");
  vars_.List().SetValue(u"%Slashes%", u"C:\\two\\\\");
  struct Case {
    const char16_t* input;
    const char* expected;
    const char* why;
  } cases[] = {
      {u"%installdir%\\file.txt", "C:\\Program Files\\ACME\\Demo\\file.txt", "any case; one trailing backslash removed"},
      {u"100% sure", "100% sure", "a single percent sign"},
      {u"%Unknown%\\x", "%Unknown%\\x", "an unknown name stays with its signs"},
      {u"%%", "%%", "no name between the signs"},
      {u"pre%SOFTWARENAME%post", "preDemopost", "the text around a name is kept"},
      {u"%SoftwareName% %SoftwareName%", "Demo Demo", "every occurrence"},
      {u"%A%", "%B%", "a name a value brings in is not replaced"},
      {u"%A%-%B%", "b-b", "unless the input named it too"},
      {u"%Z% %A%", "%A% %B%", "stored variables go in sorted order: %A% was done before %Z% brought it in"},
      {u"%Self%", "x%Self%y", "a value holding its own name ends"},
      {u"%AppData%\\x", "C:\\data\\x", "directory variables lose one trailing backslash"},
      {u"%Other%\\x", "C:\\other\\\\x", "other variables keep theirs"},
      {u"%Slashes%", "C:\\two\\\\", "values as stored"},
      {u"%TempSetupDir%\\bg.bmp", "C:\\users\\user\\Temp\\qln001\\bg.bmp", "built-in paths without trailing backslash"},
      {u"%SourceDir%", "C:\\dist", ""},
      {u"%WinDir%|%SysDir%|%HelpDir%|%WinDrive%", "C:\\Windows|C:\\Windows\\System32|C:\\Windows\\Help|C:", ""},
      {u"%ProgramFilesDir%|%CommonFilesDir%", "C:\\Program Files|C:\\Program Files\\Common Files", "the registry's values"},
      {u"%FontsDir%|%MyDocumentsDir%", "C:\\Windows\\Fonts|C:\\users\\user\\My Documents", "shell folders: HKLM, else HKCU"},
      {u"%ProgramsDir%|%StartUpDir%", "C:\\users\\user\\Start Menu\\Programs|C:\\users\\user\\Start Menu\\Programs\\Startup", ""},
      {u"%DesktopDir%|%StartMenuDir%", "C:\\users\\user\\Desktop|C:\\users\\user\\Start Menu", ""},
      {u"%ProgramGroupDir%", "C:\\users\\user\\Start Menu\\Programs\\ACME Demo", ""},
      {u"%ActiveSyncDir%", "C:\\Program Files\\Microsoft ActiveSync", "no application manager registered"},
      {u"%HotSyncDir%", "C:\\Windows", "no HotSync provider"},
      {u"[%DotNetDir%] %IsDotNetInstalled% %DotNetVersion%", "[] 0 0.0", "no .NET"},
      {u"%ActiveSyncVersion% %IsActiveSyncInstalled% %IsHotSyncInstalled%", "0.0 0 0", ""},
      {u"%IsAdmin% %IsNT% %OSVersion% %OSMajorVersion%.%OSMinorVersion%", "1 1 5.1.2600 5.1", "the desktop's settings"},
      {u"%CmdLineParam%", "C:\\dist\\setup.exe", "parameter %CmdParamNum% = 0: the program"},
      {u"%SetupHandle% %ActiveDialogHandle% %ScreenWidth%", "0 0 0", "no user interface registered"},
  };
  // The why text is printed when a case fails.
  for (const auto& c : cases) EXPECT_EQ(Expand(c.input), c.expected) << U8(c.input) << ": " << c.why;
}

TEST_F(VariablesTest, AmpersandsOfTheNamesAreDoubledForCaptions) {
  vars_.SetProductNames(u"R&D Tool", u"A&B");
  vars_.List().SetValue(u"%Mine%", u"x&y");
  // Trace: "R&D Tool" becomes "R&&D Tool" and "A&B" becomes "A&&B", but %Mine% keeps its single &.
  EXPECT_EQ(Expand(u"%SoftwareName% by %CompanyName% %Mine%", true), "R&&D Tool by A&&B x&y");
  EXPECT_EQ(Expand(u"%SoftwareName%", false), "R&D Tool");
}

TEST_F(VariablesTest, CommandLineParameterAndNestedExpansion) {
  // Only the digits of "#2" count, as IntegerOf does, so the parameter read is index 2, "second".
  vars_.List().SetValue(u"%CmdParamNum%", u"#2");
  EXPECT_EQ(Expand(u"[%CmdLineParam%]"), "[second]");
  // Index 7 is past the three command-line entries, so the result is empty.
  vars_.List().SetValue(u"%CmdParamNum%", u"7");
  EXPECT_EQ(Expand(u"[%CmdLineParam%]"), "[]");
  // The program group inside %ProgramGroupDir% is expanded nested: no %CmdLineParam% there.
  vars_.List().SetValue(u"%CmdParamNum%", u"1");
  vars_.List().SetValue(u"%ProgramGroup%", u"G %CmdLineParam%");
  EXPECT_EQ(Expand(u"%ProgramGroupDir%"), "C:\\users\\user\\Start Menu\\Programs\\G %CmdLineParam%");
}

TEST_F(VariablesTest, ComputedValuesFollowTheMachineAndTheClock) {
  vars_.Hooks().display = [] { return DisplayInfo{1280, 800, 24}; };
  EXPECT_EQ(Expand(u"%ScreenWidth%x%ScreenHeight%x%ColorDepth%"), "1280x800x24");
  // Host memory is the physical pages times the page size, divided by 1000000.
  long long ram = static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE) / 1000000;
  EXPECT_EQ(Expand(u"%RAMMemory%"), std::to_string(ram));
  // The desktop machine's memory setting stands for the host's; a setting that is no number
  // is ignored.
  desktop_.SetSetting("memory", "512");
  EXPECT_EQ(Expand(u"%RAMMemory%"), "512");
  // "lots" is not a number, so the host's value comes back.
  desktop_.SetSetting("memory", "lots");
  EXPECT_EQ(Expand(u"%RAMMemory%"), std::to_string(ram));
  desktop_.SetSetting("memory", "");
  // Only the shape of each value is checked, because the clock moves.
  EXPECT_TRUE(std::regex_match(Expand(u"%ISODate%"), std::regex(R"(\d{4}-\d\d-\d\d)")));
  EXPECT_TRUE(std::regex_match(Expand(u"%Date%|%EuropeanDate%"), std::regex(R"(\d\d/\d\d/\d{4}\|\d\d/\d\d/\d{4})")));
  EXPECT_TRUE(std::regex_match(Expand(u"%CurrentHour%:%CurrentMinute%:%CurrentSecond%"), std::regex(R"(\d\d:\d\d:\d\d)")));

  auto& registry = desktop_.Registry();
  const char16_t* appPaths = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CEAPPMGR.EXE";
  // The empty value name sets the key's default value. %ActiveSyncDir% is the folder of that
  // program, D:\Sync, and %ActiveSyncVersion% joins MajorVersion 4 and MinorVersion 5 into 4.5.
  registry.SetValue(Root::LocalMachine, appPaths,
                    platform::registry::WideString(u"", u"D:\\Sync\\CEAPPMGR.EXE"));
  registry.SetValue(Root::LocalMachine, u"SOFTWARE\\Microsoft\\Windows CE Services", platform::registry::Dword(u"MajorVersion", 4));
  registry.SetValue(Root::LocalMachine, u"SOFTWARE\\Microsoft\\Windows CE Services", platform::registry::Dword(u"MinorVersion", 5));
  SetupVariables fresh(desktop_, 65001);  // path caches start empty
  EXPECT_EQ(U8(fresh.Expand(u"%IsActiveSyncInstalled% %ActiveSyncDir% %ActiveSyncVersion%")), "1 D:\\Sync 4.5");

  // .NET: the first folder below the install root that holds mscorcfg.dll.
  auto& files = desktop_.Files();
  ASSERT_TRUE(files.CreateDirectories(u"C:\\Windows\\Microsoft.NET\\Framework\\v1.0"));
  // v1.0 holds no mscorcfg.dll, so v1.1 is the folder found.
  ASSERT_TRUE(files.CreateDirectories(u"C:\\Windows\\Microsoft.NET\\Framework\\v1.1"));
  ASSERT_TRUE(files.Open(u"C:\\Windows\\Microsoft.NET\\Framework\\v1.1\\mscorcfg.dll", platform::fs::GENERIC_WRITE, 0,
                         platform::fs::CREATE_NEW));
  registry.SetValue(Root::LocalMachine, u"SOFTWARE\\Microsoft\\.NETFramework",
                    platform::registry::WideString(u"InstallRoot", u"C:\\Windows\\Microsoft.NET\\Framework\\"));
  // %DotNetVersion% joins the four parts of the file version with dots, giving 1.1.4322.573.
  fresh.Hooks().fileVersion = [](const std::u16string&) { return std::array<std::uint16_t, 4>{1, 1, 4322, 573}; };
  EXPECT_EQ(U8(fresh.Expand(u"%IsDotNetInstalled% %DotNetDir% %DotNetVersion%")),
            "1 C:\\Windows\\Microsoft.NET\\Framework\\v1.1 1.1.4322.573");
}

TEST_F(VariablesTest, DatesTakeTheDesktopsRegionalSeparator) {
  auto& registry = desktop_.Registry();
  // A new desktop has both separators, taken from the host's locale.
  EXPECT_TRUE(registry.QueryValue(Root::CurrentUser, u"Control Panel\\International", u"sDate"));
  EXPECT_TRUE(registry.QueryValue(Root::CurrentUser, u"Control Panel\\International", u"sDecimal"));
  struct Case {
    const char16_t* separator;
    const char* pattern;
  } cases[] = {{u".", R"(\d\d\.\d\d\.\d{4}\|\d\d\.\d\d\.\d{4})"}, {u"-", R"(\d\d-\d\d-\d{4}\|\d\d-\d\d-\d{4})"}};
  for (const auto& c : cases) {
    registry.SetValue(Root::CurrentUser, u"Control Panel\\International", platform::registry::WideString(u"sDate", c.separator));
    EXPECT_TRUE(std::regex_match(Expand(u"%Date%|%EuropeanDate%"), std::regex(c.pattern))) << Expand(u"%Date%");
  }
  registry.SetValue(Root::CurrentUser, u"Control Panel\\International", platform::registry::WideString(u"sDecimal", u","));
  // DecimalSeparator follows sDecimal in the same way.
  EXPECT_EQ(desktop_.DecimalSeparator(), u',');
  registry.DeleteValue(Root::CurrentUser, u"Control Panel\\International", u"sDate");
  EXPECT_EQ(desktop_.DateSeparator(), u'/');  // missing: the usual one
}

TEST_F(VariablesTest, TheSetter) {
  std::vector<std::pair<std::string, std::string>> heard;
  vars_.Hooks().changeListener = [&heard](const std::u16string& name, const std::u16string& value) {
    heard.emplace_back(U8(name), U8(value));
  };
  // Built-in names, in any case, are refused: nothing is stored, and %IsAdmin% still expands to
  // the computed 1.
  vars_.Set(u"%IsAdmin%", u"0");
  vars_.Set(u"%date%", u"today");
  EXPECT_EQ(vars_.List().Find(u"%IsAdmin%"), -1);
  EXPECT_EQ(vars_.List().Find(u"%Date%"), -1);
  EXPECT_EQ(Expand(u"%IsAdmin%"), "1");

  // The third argument expands the value before storing it.
  vars_.Set(u"%Target%", u"%WinDir%\\x\\", true);
  EXPECT_EQ(U8(vars_.Value(u"%TARGET%")), "C:\\Windows\\x");  // stored expanded, one backslash removed
  vars_.Set(u"%TARGET%", u"y");
  // Setting the name again in another case keeps the spelling stored first, "%Target%".
  EXPECT_EQ(U8(vars_.List().At(static_cast<std::size_t>(vars_.List().Find(u"%target%"))).name), "%Target%");
  // The listener hears nothing for the refused built-ins. It hears names in upper case, with the
  // value trimmed but unexpanded in the first call.
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, std::string>>{{"%TARGET%", "%WinDir%\\x"}, {"%TARGET%", "y"}}));
}

TEST_F(VariablesTest, SetupTypeSelectsTheComponentPreset) {
  struct Step {
    const char16_t* value;
    const char* stored;
    const char* selection;
  } steps[] = {{u"1", "1", "main, extras"}, {u"2", "2", "custom"}, {u"7", "0", "main"}, {u"2", "2", "custom"}};
  for (const auto& s : steps) {
    vars_.Set(u"%SetupType%", s.value);
    EXPECT_EQ(U8(vars_.Value(u"%SetupType%")), s.stored) << U8(s.value);
    EXPECT_EQ(U8(vars_.ComponentSelection()), s.selection) << U8(s.value);
  }
  // Leaving type 2 keeps the current selection as preset 2.
  vars_.SetComponentSelection(u"picked");
  vars_.Set(u"%SetupType%", u"0");
  EXPECT_EQ(U8(vars_.ComponentSelection()), "main");
  vars_.Set(u"%SetupType%", u"2");
  // "picked" replaced preset 2 when the type moved away from 2, so returning to 2 restores it.
  EXPECT_EQ(U8(vars_.ComponentSelection()), "picked");
}

TEST_F(VariablesTest, CommonShellFoldersOnlyForAnAdministrator) {
  vars_.Set(u"%CommonShellFolders%", u"yes");
  // "yes" is no number and is stored as 0, so the folders stay per user.
  EXPECT_EQ(U8(vars_.Value(u"%CommonShellFolders%")), "0");
  EXPECT_EQ(Expand(u"%ProgramsDir%"), "C:\\users\\user\\Start Menu\\Programs");
  vars_.Set(u"%CommonShellFolders%", u"1");
  // With 1, the programs and desktop folders move to the shared profile, while the fonts folder
  // does not change.
  EXPECT_EQ(Expand(u"%ProgramsDir%|%DesktopDir%"), "C:\\users\\Public\\Start Menu\\Programs|C:\\users\\Public\\Desktop");
  EXPECT_EQ(Expand(u"%FontsDir%"), "C:\\Windows\\Fonts");

  desktop_.SetSetting("admin", "0");
  // Each change to a machine setting is checked through a new SetupVariables.
  SetupVariables user(desktop_, 65001);
  user.Set(u"%CommonShellFolders%", u"1");
  EXPECT_EQ(U8(user.Expand(u"%ProgramsDir% %IsAdmin%")), "C:\\users\\user\\Start Menu\\Programs 0");
  desktop_.SetSetting("nt", "0");  // the 95 family: everybody is an administrator
  SetupVariables old(desktop_, 65001);
  EXPECT_EQ(U8(old.Expand(u"%IsAdmin% %IsNT%")), "1 0");
}

TEST(TVariableList, KeepsNamesSortedWithoutRegardToCase) {
  TVariableList list;
  for (const char16_t* line : {u"%b%=2", u"%A%=1", u"%_x%=3", u"%Zeta%=4", u"%B%=two", u"%Plain%"}) list.AddText(line);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.Count(); ++i) names.push_back(U8(list.At(i).name) + "=" + U8(list.At(i).value));
  // Order compares names in upper case, so "%_x%" comes after "%Zeta%". "%B%=two" replaced the
  // value of "%b%" and kept its spelling. A line without "=" gets an empty value.
  EXPECT_EQ(names, (std::vector<std::string>{"%A%=1", "%b%=two", "%Plain%=", "%Zeta%=4", "%_x%=3"}));
  EXPECT_EQ(list.Find(u"%ZETA%"), 3);
  // Find matches only whole names, never a prefix.
  EXPECT_EQ(list.Find(u"%Zet%"), -1);
  list.AddText(u"%eq%=a=b");
  // Only the first "=" splits the name from the value.
  EXPECT_EQ(U8(list.At(static_cast<std::size_t>(list.Find(u"%EQ%"))).value), "a=b");
}

TEST(IntegerConversion, KeepsDigitsAndMinusSigns) {
  struct Case {
    const char16_t* text;
    std::int32_t value;
  } cases[] = {{u"", 0},       {u"abc", 0},          {u"12", 12},         {u"-7", -7},
               {u"a1b2", 12},  {u"1.5", 15},         {u"1-2", 1},         {u"--5", 0},
               {u"-", 0},      {u"007", 7},          {u"99999999999", INT32_MAX}, {u"-99999999999", INT32_MIN},
               {u"2147483647", INT32_MAX}, {u"-2147483648", INT32_MIN}};
  // The cases show non-digits skipped, as "a1b2" gives 12 and "1.5" gives 15. A minus after a
  // digit, or a second minus, ends the number, as "1-2" gives 1 and "--5" gives 0. Values beyond
  // 32 bits clamp to the limits.
  for (const auto& c : cases) EXPECT_EQ(IntegerOf(c.text), c.value) << U8(c.text);
}

TEST(RegistryText, EitherWriterOfAString) {
  using platform::registry::Value;
  struct Case {
    Value value;
    std::optional<std::string> text;
  } cases[] = {
      {platform::registry::WideString(u"", u"wide \u00e9"), "wide \xC3\xA9"},
      {platform::registry::AnsiString(u"", "ansi"), "ansi"},
      {platform::registry::AnsiString(u"", ""), ""},
      {Value{u"", platform::registry::REG_SZ, {}}, ""},
      {platform::registry::WideString(u"", u"%X%", platform::registry::REG_EXPAND_SZ), "%X%"},
      {platform::registry::Dword(u"", 5), std::nullopt},
  };
  for (const auto& c : cases) {
    auto text = RegistryValueText(c.value, 65001);
    // Wide and single-byte strings both yield text, expandable strings stay unexpanded, and a
    // DWORD yields no text.
    EXPECT_EQ(text ? std::optional<std::string>(U8(*text)) : std::nullopt, c.text);
  }
  // The code page passed decides how single-byte data is read: byte E9 under 1252 comes out as the
  // UTF-8 bytes C3 A9.
  EXPECT_EQ(U8(*RegistryValueText(platform::registry::AnsiString(u"", "Caf\xE9"), 1252)), "Caf\xC3\xA9");
}

TEST_F(VariablesTest, UserVariablesComeFromTheRegistryOrTheirDefault) {
  auto& registry = desktop_.Registry();
  // Root 1 reads what is written here under Root::CurrentUser.
  registry.SetValue(Root::CurrentUser, u"Software\\ACME", platform::registry::WideString(u"Serial", u"1234"));
  registry.SetValue(Root::CurrentUser, u"Software\\ACME", platform::registry::AnsiString(u"Home", "C:\\Home\\"));
  registry.SetValue(Root::CurrentUser, u"Software\\ACME", platform::registry::Dword(u"Count", 3));
  auto variable = [](const char* name, std::uint8_t root, const char* key, const char* value, const char* fallback,
                     std::uint8_t strip) {
    pk::TSetupVariable v;
    v.name = name;
    v.source.root = root;
    v.source.key = key;
    v.source.valueName = value;
    v.source.data = fallback;
    v.removeTrailingBackslash = strip;
    return v;
  };
  vars_.LoadUserVariables({
      variable("%Serial%", 1, "\\Software\\ACME\\", "Serial", "none", 0),   // one leading and trailing backslash go
      variable("%Home%", 1, "Software\\ACME", "Home", "", 1),                // single-byte data; flag strips
      variable("%Count%", 1, "Software\\ACME", "Count", "n/a", 0),           // not a string: the default
      variable("%Missing%", 2, "Software\\Nowhere", "X", "%WinDir%\\y\\", 1),  // the default, expanded, stripped
      variable("%BadRoot%", 9, "Software\\ACME", "Serial", "fallback", 0),
  });
  EXPECT_EQ(U8(vars_.Value(u"%Serial%")), "1234");
  EXPECT_EQ(U8(vars_.Value(u"%Home%")), "C:\\Home");
  EXPECT_EQ(U8(vars_.Value(u"%Count%")), "n/a");
  EXPECT_EQ(U8(vars_.Value(u"%Missing%")), "C:\\Windows\\y");
  EXPECT_EQ(U8(vars_.Value(u"%BadRoot%")), "fallback");
}

TEST_F(VariablesTest, EngineVariablesAndTheNamesScriptsUse) {
  pk::Package p;
  p.properties.installDir = "%ProgramFilesDir%\\%CompanyName%\\%SoftwareName%";
  p.properties.programGroup = "%SoftwareName%";
  p.languages.languages = {{"English", 1033, 0, {}}, {"Deutsch", 1031, 1, {}}};
  p.globalScripts[0] = {{56, {"%Choice%", "%WinDir%", "", "", ""}, "%Flag%=1|"}, {1, {"50% of %Name", "%IsAdmin%", "", "", ""}, ""}};
  pk::TSetupDialog dialog;
  pk::TSetupControl control;
  control.variable = "%Bound%";
  control.script = {{56, {"%InScript%", "", "", "", ""}, ""}};
  dialog.controls.push_back(control);
  p.dialogs.push_back(dialog);
  // The list is cleared so that only what InitEngineVariables creates is listed below.
  vars_.List().Clear();
  vars_.InitEngineVariables(p);

  std::vector<std::string> names;
  for (std::size_t i = 0; i < vars_.List().Count(); ++i) names.push_back(U8(vars_.List().At(i).name));
  // Names come from the scripts' arguments and conditions and from each control's variable and
  // script, beside the engine's own names. "50% of %Name" has no closing sign, so %Name% is not
  // created.
  EXPECT_EQ(names, (std::vector<std::string>{"%Bound%", "%CanClose%", "%Choice%", "%CmdParamNum%", "%CommonShellFolders%",
                                             "%DLLResult%", "%DoReboot%", "%ErrorCode%", "%Flag%", "%HotSyncUser%",
                                             "%InScript%", "%InstallDir%", "%IsAdmin%", "%Language%", "%ProgramGroup%",
                                             "%SetupType%", "%WinDir%"}));
  // Created, built-in names still expand to their computed values.
  EXPECT_EQ(U8(vars_.Expand(u"%WinDir%")), "C:\\Windows");
  // The product names come from the fixture's SetProductNames, since p sets none; the trailing
  // backslash is gone.
  EXPECT_EQ(U8(vars_.Value(u"%InstallDir%")), "C:\\Program Files\\ACME\\Demo");
  EXPECT_EQ(U8(vars_.Value(u"%ProgramGroup%")), "Demo");
  EXPECT_EQ(U8(vars_.Value(u"%Language%")), "Deutsch");
  EXPECT_EQ(U8(vars_.Value(u"%SetupType%")), "0");
  // Type 0 selects preset 0 from the fixture.
  EXPECT_EQ(U8(vars_.ComponentSelection()), "main");
  // A read-only name a script compares exists, empty, before the driver sets it.
  pk::Package closing;
  closing.globalScripts[3] = {{56, {"%Done%", "1", "", "", ""}, "%IsFinishingSetup%=|"}};
  vars_.List().Clear();
  vars_.InitEngineVariables(closing);
  EXPECT_GE(vars_.List().Find(u"%IsFinishingSetup%"), 0);
  EXPECT_EQ(U8(vars_.Expand(u"[%IsFinishingSetup%]")), "[]");
}

}  // namespace
}  // namespace setup::engine
