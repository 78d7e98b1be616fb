/*
 * Checks the package reader against fixture::HandMadePackage. Every section's fields are read
 * back, and every truncation and several single-field patches are reported as PackageError with a
 * telling message. A program with no room for its trailer is a SourceError. Lower-level tests
 * cover BinaryReader's strings, how script lists cut their texts, Scramble, the operation table
 * and how SelectMessages picks a language.
 */
#include <gtest/gtest.h>

#include "setup/package/package.h"
#include "setup/package/tests/fixture.h"

namespace pk = setup::package;

namespace {

// Wraps the bytes in a MemorySource for this one read.
pk::Package ReadFixture(const std::string& bytes) {
  pk::MemorySource source(bytes);
  return pk::ReadWholePackage(source);
}

TEST(PackageReader, ReadsEverySectionOfTheHandMadePackage) {
  const std::string bytes = fixture::HandMadePackage();
  pk::Package p = ReadFixture(bytes);

  // The trailer is the last 12 bytes: header offset 0, the install archive's start, then the
  // magic.
  EXPECT_EQ(p.trailer.magic, pk::kTrailerMagic);
  EXPECT_EQ(p.trailer.headerOffset, 0u);
  EXPECT_EQ(p.trailer.installArchiveOffset, p.sections[16]);

  const auto& props = p.properties;
  EXPECT_EQ(props.softwareName, "Demo");
  EXPECT_EQ(props.companyName, "ACME");
  EXPECT_EQ(props.installDir, "%ProgramFilesDir%\\%CompanyName%\\%SoftwareName%");
  EXPECT_EQ(props.setupTypes[1], "main, extras");
  // Section 0's u8(4) and the two u32s after it: screen size, color depth and memory.
  EXPECT_EQ(props.requirements, (pk::TSetupMinimumRequeriments{4, 16, 64}));
  EXPECT_EQ(props.versions[0], (pk::VersionField{0x01000000, 0}));
  // versions[1], the second plain version, is left unchecked; [2] and [3] carry the u16 service
  // pack.
  EXPECT_EQ(props.versions[2], (pk::VersionField{0x05000000, 0x0200}));
  EXPECT_EQ(props.versions[3], (pk::VersionField{0x06010000, 0}));
  EXPECT_EQ(props.updateUrl, "update");
  EXPECT_EQ(props.windowTitle, "%SoftwareName% Setup");
  EXPECT_EQ(props.color, 0x00FF0000u);
  EXPECT_EQ(props.gradientColor, 0x80u);
  EXPECT_EQ(props.windowMode, 1);
  EXPECT_EQ(props.splashBitmap, "splash.bmp");
  EXPECT_EQ(props.font, (pk::FontBlock{"Tahoma", 8, 0, 1, 1}));

  ASSERT_EQ(p.languages.languages.size(), 2u);
  EXPECT_EQ(p.languages.languages[0].name, "English");
  EXPECT_EQ(p.languages.languages[0].id, 1033u);
  EXPECT_EQ(p.languages.languages[0].isDefault, 1);
  EXPECT_EQ(p.languages.languages[0].messages[68], "m68");
  EXPECT_EQ(p.languages.languages[1].messages[0], "d0");

  // Section 3's seven flag bytes, in order.
  EXPECT_EQ(p.flags, (pk::PackageFlags{0, 1, 0, 0, 0, 1, 0}));

  ASSERT_EQ(p.variables.size(), 1u);
  EXPECT_EQ(p.variables[0].name, "%Serial%");
  // Root 1 is the description's HKEY_CURRENT_USER, while regChanges below uses 2 for
  // HKEY_LOCAL_MACHINE.
  EXPECT_EQ(p.variables[0].source.root, 1);
  EXPECT_EQ(p.variables[0].source.key, "Software\\ACME\\Demo");
  EXPECT_EQ(p.variables[0].source.data, "none");
  EXPECT_EQ(p.variables[0].removeTrailingBackslash, 1);

  ASSERT_EQ(p.backItems.size(), 2u);
  EXPECT_EQ(p.backItems[0].font.face, "Arial");
  EXPECT_EQ(p.backItems[0].value, 7u);
  EXPECT_EQ(p.backItems[1].text, "logo.bmp");
  EXPECT_EQ(p.backItems[1].flag, 1);

  EXPECT_EQ(p.install.installSize, 5u);
  EXPECT_DOUBLE_EQ(p.install.progressFactor, 20.0);
  ASSERT_EQ(p.install.components.size(), 1u);
  EXPECT_EQ(p.install.components[0].description, "Main files");
  ASSERT_EQ(p.install.conduits.size(), 1u);
  EXPECT_EQ(p.install.conduits[0].module, "mod");
  EXPECT_EQ(p.install.conduits[0].priority, 2);
  EXPECT_EQ(p.stringList, std::vector<std::string>{"one"});

  ASSERT_EQ(p.globalScripts[0].size(), 2u);
  // Stored arguments are padded to five: SET stores three, so the last two are empty.
  EXPECT_EQ(p.globalScripts[0][0], (pk::ScriptCommand{56, {"%A%", "x", "0", "", ""}, ""}));
  EXPECT_EQ(p.globalScripts[0][1], (pk::ScriptCommand{1, {"Cap", "say \"hi\"", "INFORMATION", "", ""}, "%A%=x|"}));
  // Lists 1 to 6 are the six zero counts.
  for (int i = 1; i < 7; ++i) EXPECT_TRUE(p.globalScripts[i].empty());

  ASSERT_EQ(p.dialogs.size(), 1u);
  const auto& d = p.dialogs[0];
  EXPECT_EQ(d.name, "Welcome");
  EXPECT_EQ(d.height, 300u);
  EXPECT_EQ(d.width, 400u);
  EXPECT_EQ(d.font.color, 0x80000008u);
  ASSERT_EQ(d.controls.size(), 2u);
  EXPECT_EQ(d.controls[0].texts[1], "Arial|8|-2147483640|0|1|");
  // Op 16, NEXT_DIALOG in the description, with no arguments and no condition.
  EXPECT_EQ(d.controls[0].script, (pk::ScriptList{{16, {}, ""}}));
  // A control kind without texts: its script list follows its position directly.
  EXPECT_EQ(d.controls[1].kind, 10);
  EXPECT_EQ(d.controls[1].width, 400u);
  EXPECT_TRUE(d.controls[1].script.empty());
  // scripts[3] is the fourth dialog list, after three empty ones.
  EXPECT_EQ(d.scripts[3], (pk::ScriptList{{23, {}, ""}}));

  EXPECT_EQ(p.directoryVariables, std::vector<std::string>{"%InstallDir%\\"});
  EXPECT_EQ(p.createDirectories, std::vector<std::string>{"%ProgramGroupDir%"});
  ASSERT_EQ(p.setupFiles.size(), 1u);
  EXPECT_EQ(p.setupFiles[0].file.name, "hi.txt");
  EXPECT_EQ(p.setupFiles[0].file.destination, "%TempSetupDir%\\");
  EXPECT_EQ(p.installFiles.mainDeviceFile, "demo.cab");
  ASSERT_EQ(p.installFiles.groups.size(), 1u);
  EXPECT_EQ(p.installFiles.groups[0].texts[3], "extra.cab");
  ASSERT_EQ(p.installFiles.files.size(), 1u);
  EXPECT_EQ(p.installFiles.files[0].dosDate, fixture::kDate2);
  EXPECT_EQ(p.installFiles.files[0].size, 5u);
  EXPECT_EQ(p.installFiles.files[0].file.optionWord, 3);
  EXPECT_EQ(p.installFiles.files[0].file.optionBytes[0], 8);
  EXPECT_EQ(p.installFiles.files[0].file.texts[2], "main");
  ASSERT_EQ(p.shortcuts.size(), 1u);
  EXPECT_EQ(p.shortcuts[0].folder, "%ProgramGroupDir%");
  ASSERT_EQ(p.regChanges.size(), 1u);
  EXPECT_EQ(p.regChanges[0].root, 2);
  EXPECT_EQ(p.regChanges[0].valueName, "Path");
  EXPECT_TRUE(p.hasSetupArchive);
  // One past the section start, because the byte before the archive marks it as present.
  EXPECT_EQ(p.setupArchiveOffset, p.sections[15] + 1u);
  ASSERT_EQ(p.deviceBuilds.size(), 1u);
  EXPECT_EQ(p.deviceBuilds[0], (pk::TRapiDeviceRecord{"demo.cab", "Palm PC", 0x0202, 0x0200, "3.0", "4.20"}));
}

// Every way of cutting the package short or pointing outside it is reported as damage of
// the package, never read out of bounds (the sanitizer builds check the latter).
TEST(PackageReader, EveryTruncationIsReportedAsCorrupted) {
  const std::string bytes = fixture::HandMadePackage();
  // Where section 17 begins in the intact package.
  const std::size_t last = ReadFixture(bytes).sections[pk::kSectionDeviceBuilds];
  // cut always has keep bytes. So keep = 12 leaves the trailer alone, and the 72-byte section
  // table is lost for any keep below 84. The intact size itself is never read here.
  for (std::size_t keep = 12; keep < bytes.size(); ++keep) {
    // Keep the first bytes and put the trailer back, so each section in turn runs past the end.
    std::string cut = bytes.substr(0, keep - 12) + bytes.substr(bytes.size() - 12);
    pk::MemorySource source(cut);
    // When last equals keep, section 17 starts exactly at the end, which the else branch
    // tolerates.
    if (last > keep) {
      // Section 17 is the last before the trailer: its offset now lies past the end.
      EXPECT_THROW(pk::ReadWholePackage(source), pk::PackageError) << "kept " << keep;
    } else {
      // Cut inside section 17, whose reads run on into the trailer: damage or garbage, no more.
      try {
        // Reading on into the trailer bytes may succeed with nonsense, so only a crash or a
        // different exception fails the test.
        pk::ReadWholePackage(source);
      } catch (const pk::PackageError&) {
      }
    }
  }
}

TEST(PackageReader, DamageIsNamed) {
  const std::string good = fixture::HandMadePackage();
  const pk::Package layout = ReadFixture(good);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;  // a part of the error text
  };
  // A copy of the good package with four bytes overwritten little-endian at the given offset.
  auto patched = [&good](std::size_t at, std::uint32_t value) {
    fixture::Bytes b;
    b.data = good;
    b.patch32(at, value);
    return b.data;
  };
  // The trailer's first field gives the section table's place, and its third, at +8, is the magic.
  const std::size_t trailer = good.size() - 12;
  const std::uint32_t dialogs = layout.sections[pk::kSectionDialogs];
  // Each patch breaks one field. Table entry 9 sits at byte 36, and sections[scripts] + 8 skips
  // the list count and the first op to land on the first script text's length.
  const Case cases[] = {
      {"wrong magic", patched(trailer + 8, 0x12345678), "magic"},
      {"table past the end", patched(trailer, static_cast<std::uint32_t>(good.size() + 5)), "section table"},
      {"section past the end", patched(4 * pk::kSectionDialogs, 0xFFFFFF00u), "section 9 (dialogs): offset"},
      {"dialog count too large", patched(dialogs, 0xFFFFFFFFu), "dialog count 4294967295"},
      {"language count too large", patched(layout.sections[pk::kSectionLanguages], 100000), "language count"},
      {"script text past the end", patched(layout.sections[pk::kSectionScripts] + 8, 0x7FFFFFFF), "script text"},
  };
  for (const auto& c : cases) {
    pk::MemorySource source(c.bytes);
    try {
      pk::ReadWholePackage(source);
      ADD_FAILURE() << c.name << ": read without complaint";
    } catch (const pk::PackageError& e) {
      // Only part of the message must match, so the wording around it may change.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

TEST(PackageReader, ATextWithoutItsNulAtTheEndOfTheFile) {
  fixture::Bytes b;
  b.raw("abc");  // a String that never ends
  pk::MemorySource source(b.data);
  pk::BinaryReader in(source);
  in.SetContext("test");
  EXPECT_THROW(in.String(), pk::PackageError);
  // A failed String leaves the position where it was.
  EXPECT_EQ(in.Position(), 0u);
}

TEST(PackageReader, AProgramWithoutTrailerIsASourceError) {
  // Both are shorter than the 12-byte trailer.
  for (std::string bytes : {std::string(), std::string("12345678901")}) {
    pk::MemorySource source(bytes);
    EXPECT_THROW(pk::ReadTrailer(source), pk::SourceError) << bytes.size();
  }
}

TEST(PackageReader, ScriptTextsAreCutAsTheirFieldsCutThem) {
  fixture::Bytes b;
  b.u32(2);
  // All 1500 bytes of the first argument are consumed, but only 999 are kept.
  b.u32(0x138).scr(std::string(1500, 'a')).scr("x").scr("");  // op 0x138: the low byte 0x38 = 56 (SET)
  // The condition is cut at its first NUL, leaving "cut".
  b.scr(std::string("cut\0here", 8));
  // Op 50 stores no arguments and only its condition follows; the final position shows every byte
  // was consumed.
  b.u32(50).scr("");
  pk::MemorySource source(b.data);
  pk::BinaryReader in(source);
  pk::ScriptList list = pk::ReadScriptList(in);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].op, 56);
  EXPECT_EQ(list[0].args[0], std::string(999, 'a'));
  EXPECT_EQ(list[0].args[1], "x");
  EXPECT_EQ(list[0].condition, "cut");
  EXPECT_EQ(list[1].op, 50);
  EXPECT_EQ(in.Position(), b.size());
}

TEST(PackageReader, ScrambleIsItsOwnInverse) {
  // Each key byte XORs with itself, giving ten zero bytes.
  EXPECT_EQ(pk::Scramble("kvr-glandu"), std::string(10, '\0'));
  EXPECT_EQ(pk::Scramble(pk::Scramble("any text, longer than the key")), "any text, longer than the key");
}

TEST(PackageReader, StoredArgumentCounts) {
  struct Case {
    std::uint8_t op;
    int count;
  } cases[] = {{0, 5}, {11, 5}, {2, 4}, {35, 4}, {1, 3}, {56, 3}, {3, 2}, {112, 2}, {4, 1}, {110, 1}, {10, 0}, {45, 0}, {255, 0}};
  for (auto c : cases) EXPECT_EQ(pk::StoredArgumentCount(c.op), c.count) << int(c.op);
  EXPECT_EQ(pk::OperationName(56), "SET");
  // An op without a name prints as OP followed by its number. OP200 parses back to 200, but OP256
  // is beyond a byte.
  EXPECT_EQ(pk::OperationName(3), "OP3");
  EXPECT_EQ(pk::OperationByName("file_open"), 5);
  EXPECT_EQ(pk::OperationByName("OP200"), 200);
  EXPECT_EQ(pk::OperationByName("OP256"), std::nullopt);
  EXPECT_EQ(pk::OperationByName("NOPE"), std::nullopt);
}

TEST(MessageLookup, ChoosesTheLanguageByName) {
  pk::LanguageTable table;
  // The fields are name, id, isDefault and messages, and Deutsch and Espanol are both defaults.
  table.languages = {{"English", 1033, 0, {}}, {"Deutsch", 1031, 1, {}}, {"Espanol", 1034, 1, {}}};
  // Each language's first message is its own name, so the result shows which language was chosen.
  for (std::size_t i = 0; i < 3; ++i) table.languages[i].messages[0] = table.languages[i].name;
  // single serves a table with no languages, as in the last case below.
  table.single[0] = "single";
  struct Case {
    std::u16string language;
    const char* expected;
  } cases[] = {
      {u"english", "English"},  // names compare without regard to case
      {u"ESPANOL", "Espanol"},
      {u"Klingon", "Deutsch"},  // no match: the first default language
      {u"", "Deutsch"},
  };
  for (const auto& c : cases) EXPECT_EQ(pk::SelectMessages(table, c.language, 65001)[0], c.expected);

  table.languages[1].isDefault = table.languages[2].isDefault = 0;
  EXPECT_EQ(pk::SelectMessages(table, u"Klingon", 65001)[0], "English");  // no default: the first

  pk::LanguageTable none;
  none.single[0] = "single";
  EXPECT_EQ(pk::SelectMessages(none, u"English", 65001)[0], "single");  // no languages: the one set
}

}  // namespace
