/*
 * Tests for the registry Hive, which keeps keys and typed values in one database file. They cover
 * root-name parsing, case-insensitive lookup that keeps each name's first spelling, and exact
 * bytes surviving a reopen. They also check value and subkey order, whole-tree deletion and
 * all-or-nothing batches through Apply. The remaining tests cover refusing bad names and non-hive
 * files, and writers sharing one file across processes and threads. Most tests open a hive in a
 * fresh temporary directory, so no state carries from one test to the next.
 */
#include "platform/registry/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/testing.h"
#include "platform/text/text.h"

namespace platform::registry {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fsys = std::filesystem;

// A new temporary directory per call, so each hive starts with no keys or values.
std::unique_ptr<Hive> NewHive() { return Hive::Open(testing::NewTempDir("hive") / "registry.db"); }

// Reduces values to their names, in the order the hive returned them, so order can be checked with
// ElementsAre.
std::vector<std::u16string> Names(const std::vector<Value>& values) {
  std::vector<std::u16string> names;
  for (const auto& v : values) names.push_back(v.name);
  return names;
}

// Converts UTF-16 to a std::string for SCOPED_TRACE messages and for comparing names as plain
// strings.
std::string Narrow(std::u16string_view s) { return text::WideToUtf8(s); }

// Both spellings are accepted in any letter case. A partial name ("HKEY_LOCAL"), the empty string
// and a root followed by a subkey path all give nullopt, so only a bare root name parses.
TEST(RegistryRootNames, LongAndShortFormsInAnyCase) {
  struct Case {
    const char16_t* name;
    std::optional<Root> root;
  } cases[] = {
      {u"HKEY_LOCAL_MACHINE", Root::LocalMachine}, {u"hklm", Root::LocalMachine},
      {u"HKEY_CURRENT_USER", Root::CurrentUser},   {u"HkCu", Root::CurrentUser},
      {u"HKEY_CLASSES_ROOT", Root::ClassesRoot},   {u"HKCR", Root::ClassesRoot},
      {u"hkey_users", Root::Users},                {u"HKU", Root::Users},
      {u"HKEY_LOCAL", std::nullopt},               {u"", std::nullopt},
      {u"HKLM\\Software", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    EXPECT_EQ(ParseRootName(c.name), c.root);
  }
  EXPECT_EQ(RootName(Root::LocalMachine), u"HKEY_LOCAL_MACHINE");
}

// One created path makes every ancestor exist. Components match without regard to case, and
// leading, trailing and doubled backslashes add nothing, so "\\Software\\\\Vendor\\App\\" finds
// the same key. A prefix of a component ("Vend") does not match, and keys belong to one root only.
// A root's own key ("") exists even when nothing was created under it.
TEST(Registry, KeyLookupIgnoresCaseAndEmptyComponents) {
  auto hive = NewHive();
  hive->CreateKey(Root::LocalMachine, u"Software\\Vendor\\App");
  struct Case {
    Root root;
    const char16_t* key;
    bool exists;
  } cases[] = {
      {Root::LocalMachine, u"", true},
      {Root::LocalMachine, u"Software", true},
      {Root::LocalMachine, u"SOFTWARE\\vendor", true},
      {Root::LocalMachine, u"software\\VENDOR\\app", true},
      {Root::LocalMachine, u"\\Software\\\\Vendor\\App\\", true},
      {Root::LocalMachine, u"Software\\Vendor\\App\\Sub", false},
      {Root::LocalMachine, u"Software\\Vend", false},
      {Root::CurrentUser, u"Software", false},
      {Root::Users, u"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.key));
    EXPECT_EQ(hive->KeyExists(c.root, c.key), c.exists);
  }
}

// The second CreateKey and SetValue reach the existing key and value through a different case, so
// the stored spelling stays "MyApp", "Settings" and "WindowPos". The data still takes the later
// write: 2.
TEST(Registry, NamesKeepTheirFirstSpelling) {
  auto hive = NewHive();
  hive->CreateKey(Root::CurrentUser, u"Software\\MyApp");
  hive->CreateKey(Root::CurrentUser, u"SOFTWARE\\MYAPP\\Settings");
  EXPECT_EQ(hive->KeySpelling(Root::CurrentUser, u"software\\myapp\\SETTINGS"), u"Software\\MyApp\\Settings");
  EXPECT_THAT(*hive->Subkeys(Root::CurrentUser, u"software"), ElementsAre(u"MyApp"));

  hive->SetValue(Root::CurrentUser, u"Software\\MyApp", Dword(u"WindowPos", 1));
  hive->SetValue(Root::CurrentUser, u"software\\myapp", Dword(u"WINDOWPOS", 2));
  auto values = *hive->Values(Root::CurrentUser, u"Software\\MyApp");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, u"WindowPos");
  EXPECT_EQ(DataAsDword(values[0]), 2u);
  auto queried = hive->QueryValue(Root::CurrentUser, u"SOFTWARE\\MyApp", u"windowpos");
  ASSERT_TRUE(queried);
  EXPECT_EQ(queried->name, u"WindowPos");
}

// The inner block closes the first hive before the file is opened again, so every check reads what
// reached the file. The set includes an empty binary, a value with the empty name, embedded zero
// bytes and a type number with no named constant, and each must come back with identical name,
// type and bytes.
TEST(Registry, ValuesKeepTheirExactBytesAcrossReopening) {
  const fsys::path file = testing::NewTempDir("hive") / "registry.db";
  const std::vector<Value> values = {
      AnsiString(u"ansi", "caf\xE9"),
      WideString(u"wide", u"Gr\u00FC\u00DFe \u65E5\u672C"),
      Value{u"binary", REG_BINARY, {0, 0, 7, 0, 0}},
      Value{u"empty", REG_BINARY, {}},
      Dword(u"dword", 0xDEADBEEF),
      WideString(u"", u"default"),
      Value{u"multi", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
      Value{u"odd type", 0x12345678, {1, 2, 3}},
  };
  {
    auto hive = Hive::Open(file);
    for (const auto& v : values) hive->SetValue(Root::LocalMachine, u"Software\\Bytes", v);
  }
  // AnsiString keeps the given bytes and appends one zero, so the four characters become five
  // bytes.
  EXPECT_EQ(AnsiString(u"", "caf\xE9").data, (std::vector<std::uint8_t>{'c', 'a', 'f', 0xE9, 0}));
  auto hive = Hive::Open(file);
  for (const auto& v : values) {
    SCOPED_TRACE(Narrow(v.name));
    auto got = hive->QueryValue(Root::LocalMachine, u"Software\\Bytes", v.name);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->name, v.name);
    EXPECT_EQ(got->type, v.type);
    EXPECT_EQ(got->data, v.data);
  }
  EXPECT_EQ(DataAsWideString(hive->QueryValue(Root::LocalMachine, u"Software\\Bytes", u"wide")->data),
            u"Gr\u00FC\u00DFe \u65E5\u672C");
}

// Order follows when a name first appeared, not the alphabet. Tracing it: c, a, "", b are created.
// Writing "A" updates "a" where it stands. Deleting "C" through key "k" removes c, and the new "C"
// goes to the end, giving a, "", b, C.
TEST(Registry, ValuesComeInOrderOfFirstCreation) {
  auto hive = NewHive();
  const Root r = Root::LocalMachine;
  for (const char16_t* name : {u"c", u"a", u"", u"b"}) hive->SetValue(r, u"K", Dword(name, 1));
  hive->SetValue(r, u"K", Dword(u"A", 2));  // overwriting keeps the place
  EXPECT_TRUE(hive->DeleteValue(r, u"k", u"C"));
  hive->SetValue(r, u"K", Dword(u"C", 3));  // re-created after deletion: now last
  EXPECT_THAT(Names(*hive->Values(r, u"K")), ElementsAre(u"a", u"", u"b", u"C"));
  // DeleteValue reports false both for a missing value and for a missing key.
  EXPECT_FALSE(hive->DeleteValue(r, u"K", u"missing"));
  EXPECT_FALSE(hive->DeleteValue(r, u"Missing", u"a"));
}

TEST(Registry, SubkeysAreSortedWithoutRegardToCase) {
  auto hive = NewHive();
  // Comparison is by upper-cased text, so "Alpha" precedes its extension "ALPHA2" and "beta"
  // precedes "Beta1". A key without subkeys gives an empty list, not nullopt.
  for (const char16_t* name : {u"beta", u"_under", u"ALPHA2", u"Alpha", u"gamma", u"Beta1"}) {
    hive->CreateKey(Root::CurrentUser, std::u16string(u"Parent\\") + name);
  }
  // '_' sorts after the letters, as it does after upper-casing.
  EXPECT_THAT(*hive->Subkeys(Root::CurrentUser, u"parent"),
              ElementsAre(u"Alpha", u"ALPHA2", u"beta", u"Beta1", u"gamma", u"_under"));
  EXPECT_THAT(*hive->Subkeys(Root::CurrentUser, u"Parent\\Alpha"), ElementsAre());
}

// Every query on an absent key returns an empty optional rather than throwing. None of them
// creates the key or its ancestors, as the KeyExists check on "No" shows.
TEST(Registry, MissingKeysGiveNothing) {
  auto hive = NewHive();
  EXPECT_FALSE(hive->Subkeys(Root::LocalMachine, u"No\\Such"));
  EXPECT_FALSE(hive->Values(Root::LocalMachine, u"No\\Such"));
  EXPECT_FALSE(hive->KeySpelling(Root::LocalMachine, u"No\\Such"));
  EXPECT_FALSE(hive->QueryValue(Root::LocalMachine, u"No\\Such", u"x"));
  EXPECT_FALSE(hive->KeyExists(Root::LocalMachine, u"No"));  // queries create nothing
  EXPECT_EQ(hive->KeySpelling(Root::LocalMachine, u""), u"");
}

// Deleting "a\\b" removes B and everything beneath it, however deep. Matching is by whole
// component, so the sibling "Bx" and the neighbour "A2" keep their values, as does the parent A.
TEST(Registry, DeleteKeyRemovesTheWholeTree) {
  auto hive = NewHive();
  const Root r = Root::LocalMachine;
  for (const char16_t* key : {u"A", u"A\\B", u"A\\B\\C", u"A\\B\\C\\D", u"A\\Bx", u"A2"}) {
    hive->SetValue(r, key, Dword(u"v", 1));
  }
  EXPECT_TRUE(hive->DeleteKey(r, u"a\\b"));
  EXPECT_FALSE(hive->KeyExists(r, u"A\\B"));
  EXPECT_FALSE(hive->KeyExists(r, u"A\\B\\C\\D"));
  EXPECT_THAT(*hive->Subkeys(r, u"A"), ElementsAre(u"Bx"));
  EXPECT_TRUE(hive->QueryValue(r, u"A", u"v"));
  EXPECT_TRUE(hive->QueryValue(r, u"A\\Bx", u"v"));
  EXPECT_TRUE(hive->QueryValue(r, u"A2", u"v"));
  // A key created again under the same name starts empty.
  hive->CreateKey(r, u"A\\B\\C");
  EXPECT_THAT(*hive->Values(r, u"A\\B\\C"), ElementsAre());
  EXPECT_THAT(*hive->Subkeys(r, u"A\\B\\C"), ElementsAre());

  EXPECT_FALSE(hive->DeleteKey(r, u"A\\Missing"));
  // The empty path and "\\" both reduce to the root key, which DeleteKey refuses to remove.
  EXPECT_FALSE(hive->DeleteKey(r, u""));  // the root key stays
  EXPECT_FALSE(hive->DeleteKey(r, u"\\"));
  EXPECT_TRUE(hive->KeyExists(r, u"A2"));
}

// Changes apply in order within one batch. Deleting a missing key does not fail the batch.
// DeleteValue matches "N" to "n" without regard to case, so only "m" remains under New.
TEST(Registry, ApplyKeepsAllChangesOrNone) {
  auto hive = NewHive();
  const Root r = Root::CurrentUser;
  hive->SetValue(r, u"Old", Dword(u"x", 1));
  hive->Apply({
      {Change::Kind::CreateKey, r, u"New\\Empty", {}},
      {Change::Kind::SetValue, r, u"New", Dword(u"n", 5)},
      {Change::Kind::DeleteKey, r, u"Old", {}},
      {Change::Kind::DeleteKey, r, u"Never\\There", {}},
      {Change::Kind::DeleteValue, r, u"New", Value{u"N", REG_NONE, {}}},
      {Change::Kind::SetValue, r, u"New", Dword(u"m", 6)},
  });
  EXPECT_TRUE(hive->KeyExists(r, u"New\\Empty"));
  EXPECT_FALSE(hive->KeyExists(r, u"Old"));
  EXPECT_THAT(Names(*hive->Values(r, u"New")), ElementsAre(u"m"));

  // The second change fails (no such root), so the first one is not kept either.
  std::vector<Change> failing = {
      {Change::Kind::SetValue, r, u"Batch", Dword(u"a", 1)},
      {Change::Kind::SetValue, static_cast<Root>(9), u"Batch", Dword(u"b", 2)},
  };
  // The out-of-range root makes the batch throw. The already-applied first change is rolled back,
  // and later calls still succeed.
  EXPECT_ANY_THROW(hive->Apply(failing));
  EXPECT_FALSE(hive->KeyExists(r, u"Batch"));
  hive->SetValue(r, u"After", Dword(u"ok", 1));  // the hive is still usable
  EXPECT_TRUE(hive->QueryValue(r, u"After", u"ok"));
}

// Names a hostile package or .reg file may hand over: over the system's limits or holding a
// NUL they are refused before anything is written; "..", "." and control characters are plain
// characters of a name; nothing but the hive's own files appears on the host.
TEST(Registry, NamesOverTheSystemsLimitsAreRefusedAndOthersStayNames) {
  // The directory is checked at the end for anything besides the hive's own files.
  const fsys::path dir = testing::NewTempDir("hostilehive");
  auto hive = Hive::Open(dir / "registry.db");
  // kMaxKeyDepth components of "d", each followed by a backslash. The trailing separator adds no
  // level, so appending "e" makes exactly one level too many.
  const std::u16string deep = [] {
    std::u16string path;
    for (std::size_t i = 0; i < kMaxKeyDepth; ++i) path += u"d\\";
    return path;
  }();
  struct Case {
    std::u16string key, name;
    // Each refusal is expected at the stated boundary: 255 key characters pass and 256 fail, and
    // 16383 value-name characters pass and 16384 fail.
    std::string refused;  // part of the NameError's text, or "" when written
  } cases[] = {
      {u"Software\\" + std::u16string(255, u'k'), u"v", ""},
      {u"Software\\" + std::u16string(256, u'k'), u"v", "a key name of 256 characters is longer than 255"},
      {u"Software\\x", std::u16string(16383, u'v'), ""},
      {u"Software\\x", std::u16string(16384, u'v'), "a value name of 16384 characters is longer than 16383"},
      {std::u16string(u"Software\\a\0b", 12), u"v", "a key name holds a NUL character"},
      {u"Software\\x", std::u16string(u"a\0b", 3), "the value name holds a NUL character"},
      {deep, u"v", ""},
      {deep + u"e", u"v", "the key path is deeper than 512 levels"},
      {u"Software\\..\\..\\..\\up", u"..\\..\\v", ""},
      {u"\\\\\\\\Software\\\\\\\\runs\\\\\\\\", u"\\\\", ""},
      {u"Software\\ctl\x01\x1F", u"\x07", ""},
  };
  // Accepted cases must read back under the same name. Refused cases must throw NameError from
  // SetValue, CreateKey and Apply, and leave nothing behind.
  for (const auto& c : cases) {
    // Names are cut for the trace because some cases are thousands of characters long.
    SCOPED_TRACE(Narrow(c.key.substr(0, 30)) + " " + Narrow(c.name.substr(0, 20)));
    const Value value = Dword(c.name, 7);
    if (c.refused.empty()) {
      hive->SetValue(Root::CurrentUser, c.key, value);
      auto back = hive->QueryValue(Root::CurrentUser, c.key, c.name);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->name, c.name);
      continue;
    }
    try {
      hive->SetValue(Root::CurrentUser, c.key, value);
      ADD_FAILURE() << "written";
    } catch (const NameError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.refused));
    }
    // CreateKey and a batch refuse it the same way, and the batch keeps nothing of itself.
    if (KeyPathProblem(c.key)) {
      EXPECT_THROW(hive->CreateKey(Root::CurrentUser, c.key), NameError);
    }
    EXPECT_THROW(hive->Apply({{Change::Kind::SetValue, Root::CurrentUser, u"Batch", Dword(u"first", 1)},
                              {Change::Kind::SetValue, Root::CurrentUser, c.key, value}}),
                 NameError);
    // The valid first change of the failed batch must not survive.
    EXPECT_FALSE(hive->KeyExists(Root::CurrentUser, u"Batch"));
  }
  // ".." is a key's name, not a step up: the keys it named are below Software.
  EXPECT_THAT(*hive->Subkeys(Root::CurrentUser, u"Software"), ::testing::Contains(u".."));
  EXPECT_TRUE(hive->KeyExists(Root::CurrentUser, u"Software\\..\\..\\..\\up"));
  EXPECT_FALSE(hive->KeyExists(Root::CurrentUser, u"up"));
  // The run of separators collapsed, so the key is Software\\runs, while the value named by two
  // backslashes kept its name.
  EXPECT_TRUE(hive->QueryValue(Root::CurrentUser, u"Software\\runs", u"\\\\"));
  // The host holds the hive's files and nothing else.
  for (const auto& entry : fsys::recursive_directory_iterator(dir)) {
    // Files whose names begin with the database's name pass, such as a journal beside it; anything
    // else means a name reached the host filesystem.
    EXPECT_TRUE(entry.path().filename().string().starts_with("registry.db")) << entry.path();
  }
}

// An existing empty file is taken as a new hive, not refused as foreign data.
TEST(Registry, ZeroLengthFileBecomesAHive) {
  const fsys::path file = testing::NewTempDir("hive") / "registry.db";
  testing::WriteFileBytes(file, "");
  Hive::Open(file)->SetValue(Root::LocalMachine, u"K", Dword(u"v", 7));
  EXPECT_EQ(DataAsDword(*Hive::Open(file)->QueryValue(Root::LocalMachine, u"K", u"v")), 7u);
}

// Builds a valid SQLite database holding an unrelated table and returns its bytes, so the test can
// prove Open left them untouched.
std::string UnrelatedDatabase(const fsys::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return testing::ReadFileBytes(file);
}

// Each case gets its own directory, so the final count of entries shows whether Open left any
// extra file behind.
TEST(Registry, RefusesAFileThatIsNotAHiveAndLeavesItAlone) {
  struct Case {
    const char* label;
    std::string bytes;  // empty: made by UnrelatedDatabase
  } cases[] = {
      {"random bytes", std::string("\x8f\x12\x00\xfe\x41\x42\x99", 7) + std::string(5000, '\x5a')},
      {"zero bytes", std::string(100, '\0')},
      {"one newline", "\n"},
      {"text", "Windows Registry Editor Version 5.00\r\n"},
      {"unrelated SQLite database", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fsys::path dir = testing::NewTempDir("notahive");
    const fsys::path file = dir / "registry.db";
    // An empty bytes field selects the SQLite case, whose content is only known after
    // UnrelatedDatabase writes it.
    std::string before = c.bytes;
    if (before.empty()) {
      before = UnrelatedDatabase(file);
    } else {
      testing::WriteFileBytes(file, before);
    }
    try {
      Hive::Open(file);
      ADD_FAILURE() << "opened";
    } catch (const HiveError& e) {
      EXPECT_THAT(e.what(), HasSubstr(file.string()));
      EXPECT_THAT(e.what(), HasSubstr("is not a registry hive"));
    }
    // Refusal must not change a single byte of the foreign file.
    EXPECT_EQ(testing::ReadFileBytes(file), before);
    // No journal or log was left beside it either.
    EXPECT_EQ(std::distance(fsys::directory_iterator(dir), fsys::directory_iterator()), 1);
  }
  // Opening a directory, or a path whose parent directories are missing, also throws HiveError.
  EXPECT_THROW(Hive::Open(testing::NewTempDir("dir")), HiveError);
  EXPECT_THROW(Hive::Open(testing::ScratchDir() / "no" / "such" / "dir" / "registry.db"), HiveError);
}

// Two processes create the same hive and write into it at once; afterwards every write is there.
TEST(Registry, ConcurrentWritersLoseNothing) {
  // Both children open the same file separately, so writes are serialised through the file, not
  // through a shared object.
  const fsys::path file = testing::NewTempDir("shared") / "registry.db";
  constexpr int kWriters = 2;
  constexpr int kValues = 3000;
  // A pipe serves as a start gate. Every child closes its own write end and blocks in read, and
  // the parent closes both ends once all children exist. The read then returns end-of-file in both
  // children at about the same moment.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(gate[1]);
      char byte;
      (void)!read(gate[0], &byte, 1);  // returns when the parent closes the pipe: start together
      int status = 0;
      try {
        auto hive = Hive::Open(file);
        const std::u16string own = u"Writer" + text::AsciiToWide(std::to_string(w));
        for (int i = 0; i < kValues; ++i) {
          const std::u16string name = own + u"-" + text::AsciiToWide(std::to_string(i));
          hive->SetValue(Root::LocalMachine, u"Shared", Dword(name, static_cast<std::uint32_t>(i)));
          // Every tenth value also goes to the writer's own key, so across the 3000 writes each
          // Own key should end with 300 values.
          if (i % 10 == 0) hive->SetValue(Root::LocalMachine, u"Own\\" + own, Dword(name, static_cast<std::uint32_t>(i)));
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer %d: %s\n", w, e.what());
        status = 1;
      }
      // _exit ends the child without running the exit-time work it inherited from the parent
      // process, and reports failure through the exit status.
      _exit(status);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
  }

  auto hive = Hive::Open(file);
  auto shared = *hive->Values(Root::LocalMachine, u"Shared");
  // 2 writers × 3000 values = 6000 values, so none was lost.
  ASSERT_EQ(shared.size(), static_cast<std::size_t>(kWriters * kValues));
  std::vector<int> next(kWriters, 0);
  for (const auto& v : shared) {
    // Each writer's values appear in the order it wrote them, with their data.
    std::string name = Narrow(v.name);
    // "Writer" is six characters, so index 6 is the writer's digit. "Writer1-42" gives w = 1 and
    // must be writer 1's next expected index. This works only while there are at most ten writers.
    int w = name[6] - '0';
    ASSERT_EQ(name, "Writer" + std::to_string(w) + "-" + std::to_string(next[w]));
    EXPECT_EQ(DataAsDword(v), static_cast<std::uint32_t>(next[w]));
    ++next[w];
  }
  EXPECT_THAT(*hive->Subkeys(Root::LocalMachine, u"Own"), ElementsAre(u"Writer0", u"Writer1"));
  for (int w = 0; w < kWriters; ++w) {
    EXPECT_EQ(hive->Values(Root::LocalMachine, u"Own\\Writer" + text::AsciiToWide(std::to_string(w)))->size(),
              static_cast<std::size_t>(kValues / 10));
  }
}

// Four threads write 200 distinct names ("0" to "199") to their own key T0 to T3, while all of
// them read T0. Each key must end with exactly 200 values.
TEST(Registry, ThreadsShareOneHive) {
  auto hive = NewHive();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&hive, t] {
      for (int i = 0; i < 200; ++i) {
        hive->SetValue(Root::CurrentUser, u"T" + text::AsciiToWide(std::to_string(t)), Dword(text::AsciiToWide(std::to_string(i)), 1));
        hive->Values(Root::CurrentUser, u"T0");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(hive->Values(Root::CurrentUser, u"T" + text::AsciiToWide(std::to_string(t)))->size(), 200u);
}

}  // namespace
}  // namespace platform::registry
