/*
 * Tests the .reg reader and writer against hives in fresh temporary databases. Export output is
 * compared byte for byte, and every parse form is checked through the last change it yields. Each
 * parse fault is checked for its line number and message, import for all-or-nothing batches, and
 * an export-import-export round trip for identical bytes. Expected files are written as UTF-8
 * literals, turned into UTF-16LE by Utf16File or prefixed with the header by Utf8File.
 */
#include "platform/registry/regfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace platform::registry {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each call opens a new file in a new temporary directory, so tests share no state.
std::unique_ptr<Hive> NewHive() { return Hive::Open(testing::NewTempDir("hive") / "registry.db"); }

// UTF-8 text as the registry editor writes it: UTF-16LE with a byte-order mark.
std::string Utf16File(std::string_view utf8) {
  // FF FE is the byte-order mark; the rest is the UTF-8 text converted to UTF-16LE.
  return "\xFF\xFE" + text::ToUtf16Le(text::Utf8ToWide(utf8));
}

TEST(RegFileExport, WritesTheRegistryEditorsFormat) {
  auto hive = NewHive();
  const Root r = Root::CurrentUser;
  // The quotes and the backslash in this text must come out escaped in the export.
  hive->SetValue(r, u"Software\\Test", WideString(u"Name", u"a \"quoted\" C:\\path"));
  hive->SetValue(r, u"Software\\Test", WideString(u"", u"default"));
  hive->SetValue(r, u"Software\\Test", Dword(u"Count", 42));
  hive->SetValue(r, u"Software\\Test", Value{u"Bin", REG_BINARY, {0x00, 0xab, 0x10}});
  hive->SetValue(r, u"Software\\Test", Value{u"Empty", REG_BINARY, {}});
  // Single-byte text has an odd size, so it is exported as hex(1).
  hive->SetValue(r, u"Software\\Test", AnsiString(u"Ansi", "hi"));
  hive->SetValue(r, u"Software\\Test", WideString(u"Exp", u"%A%", REG_EXPAND_SZ));
  hive->SetValue(r, u"Software\\Test", Value{u"Q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}});
  // Two bytes are too short for dword:, so this value exports as hex(4).
  hive->SetValue(r, u"Software\\Test", Value{u"Short dword", REG_DWORD, {1, 2}});
  // The line break forces hex(1) even though the data is well-formed UTF-16LE with one NUL.
  hive->SetValue(r, u"Software\\Test", WideString(u"Two lines", u"a\r\nb"));
  // Creates b and b\Deep with no values; each still gets its own empty block.
  hive->CreateKey(r, u"Software\\Test\\b\\Deep");
  hive->SetValue(r, u"Software\\Test\\A", Dword(u"x", 0xFFFFFFFF));

  // Values appear in creation order, and the subkeys come as A then b, sorted without regard to
  // case.
  const std::string expected = Utf16File(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
      "\"Name\"=\"a \\\"quoted\\\" C:\\\\path\"\r\n"
      "@=\"default\"\r\n"
      "\"Count\"=dword:0000002a\r\n"
      "\"Bin\"=hex:00,ab,10\r\n"
      "\"Empty\"=hex:\r\n"
      "\"Ansi\"=hex(1):68,69,00\r\n"
      "\"Exp\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\"Short dword\"=hex(4):01,02\r\n"
      "\"Two lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Test\\A]\r\n"
      "\"x\"=dword:ffffffff\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Test\\b]\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\Test\\b\\Deep]\r\n"
      "\r\n");
  // The lookup ignores case, while the output uses the stored spelling.
  EXPECT_EQ(ExportRegFile(*hive, r, u"SOFTWARE\\test"), expected);
  // A missing key gives no file rather than an empty one.
  EXPECT_EQ(ExportRegFile(*hive, r, u"Software\\Missing"), std::nullopt);
}

TEST(RegFileExport, WrapsLongHexListsNearEightyColumns) {
  auto hive = NewHive();
  std::vector<std::uint8_t> bytes;
  // Bytes 00 to 3b, 60 in all: 22 go on the first line, 25 on the second and 13 on the last.
  for (int i = 0; i < 60; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
  hive->SetValue(Root::LocalMachine, u"K", Value{u"Data", REG_BINARY, bytes});
  const std::string expected = Utf16File(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\K]\r\n"
      "\"Data\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
      "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"
      "  2f,30,31,32,33,34,35,36,37,38,39,3a,3b\r\n"
      "\r\n");
  EXPECT_EQ(ExportRegFile(*hive, Root::LocalMachine, u"K"), expected);
}

TEST(RegFileExport, RefusesNamesWithLineBreaks) {
  auto hive = NewHive();
  // The value name, not its data, holds the line break, so the export throws rather than write a
  // broken line.
  hive->SetValue(Root::LocalMachine, u"K", Dword(u"a\nb", 1));
  EXPECT_THROW(ExportRegFile(*hive, Root::LocalMachine, u"K"), RegFileError);
}

// The UTF-8 text of a file's lines after the header, as UTF-8 without a byte-order mark.
std::string Utf8File(const std::string& body) { return "Windows Registry Editor Version 5.00\r\n\r\n" + body; }

TEST(RegFileParse, ReadsEveryForm) {
  const Root cu = Root::CurrentUser;
  // Only the last change of each file is compared, so every file can start with its key line.
  struct Case {
    const char* label;
    std::string file;
    Change change;  // the last change the file gives
  } cases[] = {
      {"key", Utf8File("[HKEY_CURRENT_USER\\Software\\X]\r\n"), {Change::Kind::CreateKey, cu, u"Software\\X", {}}},
      {"short root", Utf8File("[hklm\\A]\n"), {Change::Kind::CreateKey, Root::LocalMachine, u"A", {}}},
      {"root only", Utf8File("[HKEY_USERS]\n"), {Change::Kind::CreateKey, Root::Users, u"", {}}},
      {"deleted key", Utf8File("[-HKEY_CURRENT_USER\\Software\\X]\n"), {Change::Kind::DeleteKey, cu, u"Software\\X", {}}},
      {"string with escapes", Utf8File("[HKCU\\K]\n\"a \\\"b\\\"\"=\"C:\\\\x \\\"y\\\"\"\n"),
       {Change::Kind::SetValue, cu, u"K", WideString(u"a \"b\"", u"C:\\x \"y\"")}},
      {"non-ASCII string", Utf8File("[HKCU\\K]\n\"n\"=\"Gr\xC3\xBC\xC3\x9F\x65 \xE6\x97\xA5\"\n"),
       {Change::Kind::SetValue, cu, u"K", WideString(u"n", u"Gr\u00FC\u00DFe \u65E5")}},
      {"default value", Utf8File("[HKCU\\K]\n@=\"d\"\n"), {Change::Kind::SetValue, cu, u"K", WideString(u"", u"d")}},
      {"blanks around =", Utf8File("[HKCU\\K]\n  \"n\" = dword:1\n"), {Change::Kind::SetValue, cu, u"K", Dword(u"n", 1)}},
      {"dword", Utf8File("[HKCU\\K]\n\"n\"=dword:0000002A\n"), {Change::Kind::SetValue, cu, u"K", Dword(u"n", 42)}},
      {"hex", Utf8File("[HKCU\\K]\n\"n\"=hex:00,ff,7\n"), {Change::Kind::SetValue, cu, u"K", Value{u"n", REG_BINARY, {0, 0xff, 7}}}},
      {"empty hex", Utf8File("[HKCU\\K]\n\"n\"=hex:\n"), {Change::Kind::SetValue, cu, u"K", Value{u"n", REG_BINARY, {}}}},
      {"typed hex, continued", Utf8File("[HKCU\\K]\n\"n\"=hex(7):61,00,\\\n  00,\\\n\t00\n; comment\n"),
       {Change::Kind::SetValue, cu, u"K", Value{u"n", REG_MULTI_SZ, {0x61, 0, 0, 0}}}},
      {"typed hex, big type", Utf8File("[HKCU\\K]\n\"n\"=HEX(FFFF0001):01\n"),
       {Change::Kind::SetValue, cu, u"K", Value{u"n", 0xFFFF0001, {1}}}},
      {"deleted value", Utf8File("[HKCU\\K]\n\"n\"=-\n"), {Change::Kind::DeleteValue, cu, u"K", Value{u"n", REG_NONE, {}}}},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + Utf8File("[HKCU\\K]\n@=dword:2\n"), {Change::Kind::SetValue, cu, u"K", Dword(u"", 2)}},
      {"UTF-16LE", Utf16File("Windows Registry Editor Version 5.00\r\n\r\n[HKCU\\K\u00E9]\r\n\"n\"=\"\u00E9\"\r\n\r\n"),
       {Change::Kind::SetValue, cu, u"K\u00E9", WideString(u"n", u"\u00E9")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Change> changes;
    try {
      // A parse fault is recorded as a failure and the case skipped, so one bad case does not hide
      // the others.
      changes = ParseRegFile(c.file);
    } catch (const RegFileError& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_FALSE(changes.empty());
    const Change& got = changes.back();
    EXPECT_EQ(got.kind, c.change.kind);
    EXPECT_EQ(got.root, c.change.root);
    EXPECT_EQ(got.key, c.change.key);
    EXPECT_EQ(got.value.name, c.change.value.name);
    // Type and data are compared only for SetValue, because a DeleteValue carries just the name.
    if (got.kind == Change::Kind::SetValue) {
      EXPECT_EQ(got.value.type, c.change.value.type);
      EXPECT_EQ(got.value.data, c.change.value.data);
    }
  }
}

TEST(RegFileParse, NamesTheMalformedLine) {
  struct Case {
    std::string file;
    std::size_t line;
    const char* message;
  } cases[] = {
      {"REGEDIT4\r\n", 1, "Windows Registry Editor Version 5.00"},
      {"", 1, "Windows Registry Editor Version 5.00"},
      {Utf8File("\"n\"=dword:1\n"), 3, "before the first [key]"},
      {Utf8File("[HKCU\\K]\ngarbage\n"), 4, "expected a [key] line"},
      {Utf8File("[HKEY_NOWHERE\\K]\n"), 3, "unknown root key \"HKEY_NOWHERE\""},
      {Utf8File("[-HKEY_CURRENT_USER]\n"), 3, "a root key cannot be deleted"},
      {Utf8File("[HKCU\\K\n"), 3, "must end with ]"},
      {Utf8File("[HKCU\\K]\n\"n\"=dword:123456789\n"), 4, "1 to 8 hex digits"},
      {Utf8File("[HKCU\\K]\n\"n\"=dword:xyz\n"), 4, "1 to 8 hex digits"},
      {Utf8File("[HKCU\\K]\n\"n\"=hex:01,zz\n"), 4, "\"zz\" is not a hex byte"},
      {Utf8File("[HKCU\\K]\n\"n\"=hex:01,\n"), 4, "empty byte"},
      {Utf8File("[HKCU\\K]\n\"n\"=hex:01,\\\n  02,123\n"), 5, "\"123\" is not a hex byte"},
      {Utf8File("[HKCU\\K]\n\"n\"=hex:01,\\\n"), 4, "no continuation line"},
      {Utf8File("[HKCU\\K]\n\"n\"=hex(x):01\n"), 4, "type number"},
      {Utf8File("[HKCU\\K]\n\"n\"=\"open\n"), 4, "closing quote"},
      {Utf8File("[HKCU\\K]\n\"n\"=\"a\" b\n"), 4, "after the closing quote"},
      {Utf8File("[HKCU\\K]\n\"a\\q\"=\"x\"\n"), 4, "unknown escape \\q"},
      {Utf8File("[HKCU\\K]\n\"n\" \"x\"\n"), 4, "expected = after the value name"},
      {Utf8File("[HKCU\\K]\n\"n\"=str:x\n"), 4, "unknown value data"},
      {Utf8File("[-HKCU\\K]\n\"n\"=dword:1\n"), 4, "being deleted"},
      {Utf8File("[HKCU\\K]\n\n\"n\"=\"\xC3\x28\"\n"), 5, "not valid UTF-8"},
      {Utf8File(std::string("[HKCU\\K]\n\"n\"=\"a\0b\"\n", 17)), 4, "NUL"},
      {"\xFF\xFE\x57", 0, "middle of a character"},
      {"\xFE\xFF\x00\x57", 0, "big-endian"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      ParseRegFile(c.file);
      ADD_FAILURE() << "accepted";
    } catch (const RegFileError& e) {
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_THAT(e.what(), HasSubstr(c.message));
      // A line-0 fault has no line prefix in its message.
      if (c.line > 0) {
        EXPECT_THAT(e.what(), HasSubstr("line " + std::to_string(c.line) + ":"));
      }
    }
  }
}

TEST(RegFileImport, AppliesDeletionsAndIsAllOrNothing) {
  auto hive = NewHive();
  const Root r = Root::CurrentUser;
  hive->SetValue(r, u"Old\\Tree\\Leaf", Dword(u"v", 1));
  hive->SetValue(r, u"Keep", Dword(u"gone", 1));
  hive->SetValue(r, u"Keep", Dword(u"stays", 1));

  // Every line but the last is valid; hex:0g fails while parsing, so none of the earlier changes
  // reach the hive.
  const std::string bad = Utf8File("[HKCU\\New]\n\"a\"=dword:1\n[-HKCU\\Old]\n[HKCU\\Keep]\n\"gone\"=-\n\"b\"=hex:0g\n");
  EXPECT_THROW(ImportRegFile(*hive, bad), RegFileError);
  EXPECT_FALSE(hive->KeyExists(r, u"New"));
  EXPECT_TRUE(hive->KeyExists(r, u"Old\\Tree\\Leaf"));
  EXPECT_TRUE(hive->QueryValue(r, u"Keep", u"gone"));

  // Deleting Never, a key that was never created, must not fail the batch.
  const std::string good = Utf8File("[HKCU\\New]\n\"a\"=dword:1\n[-HKCU\\Old]\n[HKCU\\Keep]\n\"gone\"=-\n[-HKCU\\Never]\n");
  ImportRegFile(*hive, good);
  EXPECT_TRUE(hive->QueryValue(r, u"New", u"a"));
  EXPECT_FALSE(hive->KeyExists(r, u"Old"));
  const auto values = *hive->Values(r, u"Keep");
  std::vector<std::u16string> names;
  for (const auto& v : values) names.push_back(v.name);
  // gone was deleted by the import, and stays was left as it was.
  EXPECT_THAT(names, ElementsAre(u"stays"));
}

TEST(RegFileRoundTrip, ExportImportExportIsByteIdentical) {
  auto first = NewHive();
  const Root r = Root::LocalMachine;
  std::vector<std::uint8_t> blob;
  // 200 bytes, enough to wrap over several lines, with i*7 cut down to one byte.
  for (int i = 0; i < 200; ++i) blob.push_back(static_cast<std::uint8_t>(i * 7));
  first->SetValue(r, u"Software\\MixedCase\\SubKey", WideString(u"Gr\u00FC\u00DFe", u"\u65E5\u672C\u8A9E \u00E9t\u00E9 \"q\" \\"));
  first->SetValue(r, u"Software\\MixedCase\\SubKey", Dword(u"Number", 0x1234));
  first->SetValue(r, u"Software\\MixedCase\\SubKey", Value{u"Blob", REG_BINARY, blob});
  // Bytes above 7F in single-byte text must come back as the same raw bytes through hex(1).
  first->SetValue(r, u"Software\\MixedCase\\SubKey", AnsiString(u"Ansi", "caf\xE9 \xFF"));
  first->SetValue(r, u"Software\\MixedCase\\SubKey", WideString(u"", u"default"));
  first->SetValue(r, u"Software\\MixedCase\\SubKey", WideString(u"Path", u"%ProgramFiles%\\X", REG_EXPAND_SZ));
  // REG_MULTI_SZ data is written as hex(7) and must read back unchanged.
  first->SetValue(r, u"Software\\MixedCase\\SubKey", Value{u"Multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}});
  // Odd-size REG_SZ data is exported as hex(1), not as quoted text.
  first->SetValue(r, u"Software\\MixedCase\\aLPHA", Value{u"Odd", REG_SZ, {'x', 0, 'y'}});
  // Zeta and ZETA name the same key, since names compare without regard to case.
  first->CreateKey(r, u"Software\\MixedCase\\Zeta\\Empty");
  // An empty wide string is stored as 00 00 and exports as an empty quoted string.
  first->SetValue(r, u"Software\\MixedCase\\ZETA", WideString(u"\u00C9l\u00E8ve", u""));

  auto exported = ExportRegFile(*first, r, u"software\\mixedcase");
  ASSERT_TRUE(exported);
  auto second = NewHive();
  ImportRegFile(*second, *exported);
  // The second export must match the first byte for byte, spellings and order included.
  EXPECT_EQ(ExportRegFile(*second, r, u"Software\\MixedCase"), exported);
  // The values themselves came through with their bytes.
  auto ansi = second->QueryValue(r, u"Software\\MixedCase\\SubKey", u"ansi");
  ASSERT_TRUE(ansi);
  EXPECT_EQ(ansi->type, static_cast<std::uint32_t>(REG_SZ));
  EXPECT_EQ(ansi->data, first->QueryValue(r, u"Software\\MixedCase\\SubKey", u"Ansi")->data);
  // The spelling aLPHA survived the import, though it is looked up here in lower case.
  EXPECT_EQ(second->KeySpelling(r, u"software\\mixedcase\\alpha"), u"Software\\MixedCase\\aLPHA");
}

}  // namespace
}  // namespace platform::registry
