/*
 * Tests the setup builder end to end and in parts. They cover byte-exact output against a
 * hand-made fixture package, round trips from description to installer to dump and back, default
 * messages and code pages, the dump's text layout, and error messages that name the bad field.
 * They also test the script line syntax, DOS dates, and the install archive writer's volumes,
 * block choice and zlib compatibility. Build writes a bare package unless a stub is given.
 * MixedFiles makes files of varied content and restores an archive with the package reader to
 * compare them byte for byte.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/fs/fs.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "setup/package/archive.h"
#include "setup/package/package.h"
#include "setup/package/tests/fixture.h"
#include "tools/setupbuild/archive_writer.h"
#include "tools/setupbuild/default_messages.h"
#include "tools/setupbuild/description.h"
#include "tools/setupbuild/dump.h"
#include "tools/setupbuild/script_source.h"

namespace pk = setup::package;
namespace fsys = std::filesystem;
using platform::testing::NewTempDir;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

namespace setupbuild {
namespace {

Json ParseJson(const std::string& text) { return Json::parse(text); }

// A folder with the fixture's two files.
fsys::path FixtureFolder() {
  fsys::path dir = NewTempDir("fixture");
  WriteFileBytes(dir / "hi.txt", "hi");
  WriteFileBytes(dir / "datum.bin", "datum");
  return dir;
}

std::string Build(const Description& description, const fsys::path& output, BuildOptions options = {}) {
  // With no stub, Build writes a bare package; the volume size always comes from the description,
  // not from the options passed in.
  if (options.stub.empty()) options.packageOnly = true;
  options.archive.volumeSize = description.volumeSize;
  WriteInstaller(description.input, options, output);
  return ReadFileBytes(output);
}

// Every field the description gives has the same value in the dump (which also holds every
// field the description left to its default).
void ExpectContained(const Json& given, const Json& dumped, const std::string& path) {
  // Walks the given description: each given object key must exist in the dump with a contained
  // value, and the key "source" is skipped. Most arrays must match in length. Arrays whose path
  // contains one of the listed substrings are compared only over the given prefix, because the
  // builder pads them with defaults. A number stands for a boolean by being nonzero, and a
  // negative number is compared as its u32 form.
  if (given.is_object()) {
    ASSERT_TRUE(dumped.is_object()) << path;
    for (auto it = given.begin(); it != given.end(); ++it) {
      const std::string& key = it.key();
      if (key == "source") continue;  // sources come back as extracted copies
      ASSERT_TRUE(dumped.contains(key)) << path << "." << key;
      ExpectContained(it.value(), dumped[key], path + "." + key);
    }
  } else if (given.is_array() && path.find("messages") == std::string::npos && path.find("optionBytes") == std::string::npos &&
             path.find("setupTypes") == std::string::npos && path.find("texts") == std::string::npos) {
    ASSERT_TRUE(dumped.is_array()) << path;
    ASSERT_EQ(given.size(), dumped.size()) << path;
    for (std::size_t i = 0; i < given.size(); ++i) {
      ExpectContained(given.at(i), dumped.at(i), path + "[" + std::to_string(i) + "]");
    }
  } else if (given.is_array()) {  // lists the builder fills up with defaults
    ASSERT_TRUE(dumped.is_array()) << path;
    for (std::size_t i = 0; i < given.size(); ++i) EXPECT_EQ(given.at(i), dumped.at(i)) << path;
  } else if (given.is_number() && dumped.is_boolean()) {
    EXPECT_EQ(given.get<double>() != 0, dumped.get<bool>()) << path;
  } else if (given.is_number() && given.get<double>() < 0) {  // a system colour comes back as its u32
    // For example, -1 in the description must come back as 4294967295.
    EXPECT_EQ(static_cast<std::uint32_t>(given.get<std::int64_t>()), dumped.get<std::uint32_t>()) << path;
  } else {
    EXPECT_EQ(given, dumped) << path;
  }
}

TEST(SetupBuild, WritesTheHandMadeFixtureByteForByte) {
  fsys::path dir = FixtureFolder();
  Description description = ParseDescription(ParseJson(fixture::FixtureDescription()), dir);
  std::string built = Build(description, dir / "built.pkg");
  std::string expected = fixture::HandMadePackage();
  // Comparing sizes first keeps the byte loop in range and reports a length mismatch on its own.
  ASSERT_EQ(built.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(built[i], expected[i]) << "first difference at byte " << i;
  }
}

TEST(SetupBuild, DumpGivesBackTheDescriptionAndRebuildsTheSameInstaller) {
  fsys::path dir = FixtureFolder();
  // The stub is 1015 bytes, so the package starts after an offset that is not zero.
  WriteFileBytes(dir / "stub", std::string("#!stub program\n") + std::string(1000, 'x'));
  const Json given = ParseJson(fixture::FixtureDescription());
  Description description = ParseDescription(given, dir);
  BuildOptions options;
  options.stub = dir / "stub";
  std::string first = Build(description, dir / "setup", options);
  EXPECT_EQ(first.substr(0, 15), "#!stub program\n");
  // The owner execute bit comes from the chmod that WriteInstaller applies when a stub is used.
  EXPECT_TRUE((fsys::status(dir / "setup").permissions() & fsys::perms::owner_exec) != fsys::perms::none);

  DumpOptions dumpOptions;
  dumpOptions.extractTo = dir / "extracted";
  Json dumped = DumpInstaller(dir / "setup", dumpOptions);
  ExpectContained(given, dumped, "");
  // The dump copies each archive member into extractTo and records its path as "source", so the
  // contents can be read back.
  EXPECT_EQ(ReadFileBytes(dumped["setupFiles"][0]["source"].get<std::string>()), "hi");
  EXPECT_EQ(ReadFileBytes(dumped["install"]["files"][0]["source"].get<std::string>()), "datum");

  Description again = ParseDescription(dumped, dir);
  // Building the dumped description must give the same bytes as the first build, which proves the
  // dump lost nothing the writer uses.
  EXPECT_EQ(Build(again, dir / "setup2", options), first);
}

// A component with an archive of its own: the dump extracts its files too, and the dump
// builds the same installer again.
TEST(SetupBuild, DumpExtractsTheFilesOfComponentArchives) {
  fsys::path dir = NewTempDir("components");
  WriteFileBytes(dir / "stub", std::string("#!stub program\n"));
  WriteFileBytes(dir / "main.txt", "main file");
  WriteFileBytes(dir / "extra.txt", std::string(70000, 'e'));  // more than one archive block
  WriteFileBytes(dir / "more.txt", "more of the extra component");
  const Json given = ParseJson(R"({
    "product": {"softwareName": "Demo", "companyName": "ACME"},
    "components": [{"name": "main"}, {"name": "extra", "archiveOffset": 1}],
    "install": {"files": [{"source": "main.txt", "component": "main"},
                          {"source": "extra.txt", "component": "extra"},
                          {"source": "more.txt", "component": "Extra"}]}
  })");
  BuildOptions options;
  options.stub = dir / "stub";
  const std::string first = Build(ParseDescription(given, dir), dir / "setup", options);

  DumpOptions dumpOptions;
  dumpOptions.extractTo = dir / "extracted";
  Json dumped = DumpInstaller(dir / "setup", dumpOptions);
  // The 1 in the description only marks the component; the dump must show the real offset where
  // its archive was written.
  EXPECT_NE(dumped["components"][1]["archiveOffset"].get<std::uint32_t>(), 0u);
  const Json& files = dumped["install"]["files"];
  ASSERT_EQ(files.size(), 3u);
  // nullptr marks the 70000-byte file, whose expected content is built in the check below.
  const char* contents[] = {"main file", nullptr, "more of the extra component"};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(files[i].contains("source")) << i;
    const std::string source = files[i]["source"].get<std::string>();
    // All three files must be extracted, including the two from the component archive, one of
    // which spans more than one block.
    EXPECT_EQ(ReadFileBytes(source), contents[i] ? std::string(contents[i]) : std::string(70000, 'e')) << source;
  }
  Description again = ParseDescription(dumped, dir);
  EXPECT_EQ(Build(again, dir / "setup2", options), first);
}

TEST(SetupBuild, LeftOutMessagesAreTheEnglishDefaults) {
  const auto& defaults = DefaultMessages();
  for (std::size_t i = 0; i < defaults.size(); ++i) EXPECT_FALSE(defaults[i].empty()) << i;
  EXPECT_EQ(defaults[53], "%CompanyName% %SoftwareName% Setup is starting, please wait...");
  EXPECT_EQ(defaults[68], "Destination File");

  fsys::path dir = NewTempDir();
  // An object keyed by message number, with no language list, fills the single message set;
  // message 6 is left out and gets the English default.
  Description none = ParseDescription(ParseJson(R"({"messages": {"7": "Really?"}})"), dir);
  EXPECT_TRUE(none.input.package.languages.languages.empty());
  EXPECT_EQ(none.input.package.languages.single[7], "Really?");
  EXPECT_EQ(none.input.package.languages.single[6], "Close");
  // In a language's message array, positions are message numbers; the entries not given (here
  // every one after 0) are filled with defaults.
  Description one = ParseDescription(ParseJson(R"({"languages": [{"name": "English", "messages": ["Okay"]}]})"), dir);
  EXPECT_EQ(one.input.package.languages.languages[0].messages[0], "Okay");
  EXPECT_EQ(one.input.package.languages.languages[0].messages[1], "Cancel");
}

TEST(SetupBuild, TextsAreWrittenInTheDescriptionsCodePage) {
  fsys::path dir = NewTempDir();
  // With code page 1252, é becomes the single byte E9; without a code page the text stays UTF-8,
  // two bytes.
  Description d = ParseDescription(ParseJson(R"({"codePage": 1252, "product": {"softwareName": "Caf\u00e9"}})"), dir);
  EXPECT_EQ(d.input.package.properties.softwareName, "Caf\xE9");
  Description utf8 = ParseDescription(ParseJson(R"({"product": {"softwareName": "Caf\u00e9"}})"), dir);
  EXPECT_EQ(utf8.input.package.properties.softwareName, "Caf\xC3\xA9");
  // DescribePackage converts texts back from the given code page to UTF-8.
  Json back = DescribePackage(d.input.package, {}, 1252);
  EXPECT_EQ(back["product"]["softwareName"], "Caf\xC3\xA9");
}

// The dump's text keeps the layout of earlier dumps, so files written by older builders
// compare equal line by line.
TEST(SetupBuild, DescriptionTextLayout) {
  const Json json = Json::parse(R"({"b": [], "a": {"x": [1, true, "q\"\\\t\u0001\u00e9"], "e": {}}})");
  EXPECT_EQ(FormatDescription(json),
            "{\n"
            "    \"a\": {\n"
            "        \"e\": {\n"
            "        },\n"
            "        \"x\": [\n"
            "            1,\n"
            "            true,\n"
            "            \"q\\\"\\\\\\t\\u0001\xC3\xA9\"\n"
            "        ]\n"
            "    },\n"
            "    \"b\": [\n"
            "    ]\n"
            "}\n");
}

TEST(SetupBuild, MistakesInADescriptionNameTheirField) {
  fsys::path dir = NewTempDir();
  WriteFileBytes(dir / "a.txt", "a");
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"prodcut": {}})", "prodcut: is not a field"},
      {R"({"product": {"softwareName": 5}})", "product.softwareName: expected a text"},
      {R"({"requirements": {"memory": -1}})", "requirements.memory: cannot be negative"},
      {R"({"requirements": {"screenSize": 256}})", "requirements.screenSize: is larger than 255"},
      {R"({"versions": {"windowsMin": {"version": "5.1"}}})", "versions.windowsMin.version"},
      {R"({"messages": ["a", 1]})", "messages[1]: expected a text"},
      {R"({"messages": {"69": "x"}})", "messages.69: messages are numbered 0 to 68"},
      {R"({"scripts": {"start": ["SET \"a\" \"b\" \"c\" \"d\""]}})", "scripts.start: line 1: SET takes at most 3"},
      {R"({"scripts": {"start": ["", "JUMP"]}})", "scripts.start: line 2: unknown operation \"JUMP\""},
      {R"({"dialogs": [{"controls": [{"kind": "line", "texts": ["x"]}]}]})", "dialogs[0].controls[0].texts"},
      {R"({"dialogs": [{"controls": [{"kind": "knob"}]}]})", "unknown control kind \"knob\""},
      {R"({"setupFiles": [{"source": "missing.txt"}]})", "setupFiles[0].source: no file"},
      {R"({"install": {"files": [{"source": "a.txt", "size": 2}]}})", "install.files[0].size: differs"},
      {R"({"install": {"files": [{"source": "a.txt", "date": "1979-01-01 00:00:00"}]}})", "install.files[0].date"},
      {R"({"registry": [{"root": "HKEY_USERS"}]})", "registry[0].root"},
      {R"({"product": {"softwareName": "a\u0000b"}})", "product.softwareName: a text cannot hold a NUL"},
      {R"({"codePage": 4242})", "codePage: is not a code page"},
  };
  for (const auto& c : cases) {
    try {
      // Each case must throw a BuildError whose message contains the case's fragment; a case that
      // parses without error is reported as accepted.
      ParseDescription(ParseJson(c.json), dir);
      ADD_FAILURE() << c.json << ": accepted";
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.json << " -> " << e.what();
    }
  }
  // Fixed fields hold 999 bytes.
  std::string longTitle = R"({"dialogs": [{"title": ")" + std::string(1000, 't') + R"("}]})";
  // The 1000-byte title is one byte longer than a fixed field can hold.
  EXPECT_THROW(ParseDescription(ParseJson(longTitle), dir), BuildError);
}

TEST(ScriptSource, LinesAndTheirCanonicalForm) {
  struct Case {
    const char* line;
    pk::ScriptCommand command;
    const char* canonical;
  } cases[] = {
      {"SET \"%A%\" \"1\"", {56, {"%A%", "1", "", "", ""}, ""}, "SET \"%A%\" \"1\""},
      {"  set   \"%A%\"\"\"  \"\"  \"1\"  ", {56, {"%A%\"", "", "1", "", ""}, ""}, "SET \"%A%\"\"\" \"\" \"1\""},
      {"MESSAGE \"a \"\"quoted\"\" word\" WHEN \"%X%=1|\"", {1, {"a \"quoted\" word", "", "", "", ""}, "%X%=1|"},
       "MESSAGE \"a \"\"quoted\"\" word\" WHEN \"%X%=1|\""},
      {"IF \"L1\" when \"%A%>2|%B%<3|\"", {46, {"L1", "", "", "", ""}, "%A%>2|%B%<3|"}, "IF \"L1\" WHEN \"%A%>2|%B%<3|\""},
      {"OP3 \"a\" \"b\"", {3, {"a", "b", "", "", ""}, ""}, "OP3 \"a\" \"b\""},
      {"OP56 \"C:\\dir\\\"", {56, {"C:\\dir\\", "", "", "", ""}, ""}, "SET \"C:\\dir\\\""},
      {"EXIT", {50, {}, ""}, "EXIT"},
  };
  // Each line must parse to the expected command and format to its canonical line, and the
  // canonical line must parse back to the same command. OP56 formats as SET, so a name and its OPn
  // form give the same command.
  for (const auto& c : cases) {
    auto parsed = ParseScriptLine(c.line);
    ASSERT_TRUE(parsed) << c.line;
    EXPECT_EQ(*parsed, c.command) << c.line;
    EXPECT_EQ(FormatScriptLine(*parsed), c.canonical);
    EXPECT_EQ(*ParseScriptLine(FormatScriptLine(*parsed)), *parsed);
  }
  EXPECT_FALSE(ParseScriptLine("   "));
  EXPECT_FALSE(ParseScriptLine("# a comment"));
  // These fail in order: an unclosed quote, an argument to EXIT (which stores none), WHEN with no
  // text, text after the condition, and a bare word.
  for (const char* bad : {"SET \"a", "EXIT \"x\"", "SET \"a\" WHEN", "SET \"a\" WHEN \"c\" \"d\"", "SET bare"}) {
    EXPECT_THROW(ParseScriptLine(bad), ScriptSyntaxError) << bad;
  }
  // The two texts hold five lines, of which one is blank and one is a comment, so three commands
  // remain.
  EXPECT_EQ(ParseScript({"SET \"a\"\n\n# note\nEXIT", "NEXT_DIALOG"}).size(), 3u);
}

TEST(SetupBuild, DosDates) {
  EXPECT_EQ(FormatDosDate(fixture::kDate1), "2024-05-01 12:00:00");
  EXPECT_EQ(ParseDosDate("2023-12-31 23:59:58"), fixture::kDate2);
  EXPECT_EQ(FormatDosDate(0), std::nullopt);                         // month 0
  EXPECT_EQ(ParseDosDate("2023-02-30 00:00:00"), std::nullopt);      // no such day
  EXPECT_EQ(ParseDosDate("2023-01-01 00:00:01"), std::nullopt);      // odd seconds are not kept
  EXPECT_EQ(ParseDosDate("2023-01-01 00:00:00 extra"), std::nullopt);
}

// Files of every kind of content: random (stored blocks), text (compressed), a piece of
// exactly 4 bytes (which must not be stored: -4 ends a member) and an empty file.
struct MixedFiles {
  // Each MixedFiles gets a fresh folder, so tests never see each other's files or volumes.
  fsys::path dir = NewTempDir("mixed");
  std::vector<std::string> contents;
  Json description;

  MixedFiles() {
    std::string random(700000, '\0');
    std::uint32_t x = 12345;
    // A linear congruential generator seeded with 12345 fills 700000 bytes with the top byte of
    // each step; the result does not shrink under compression, so it is stored.
    for (auto& c : random) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    std::string text;
    while (text.size() < 300000) text += "line " + std::to_string(text.size()) + " of some very ordinary text\n";
    contents = {random, text, std::string(65536, 'a') + "four", "", "abcd"};
    Json files = Json::array();
    for (std::size_t i = 0; i < contents.size(); ++i) {
      std::string name = "f" + std::to_string(i);
      WriteFileBytes(dir / name, contents[i]);
      // Every file gets the same even-second date, so date checks cannot make the description
      // fail.
      files.push_back({{"source", name}, {"date", "2020-02-02 02:02:02"}});
    }
    description = {{"install", {{"files", files}}}};
  }

  // Restores the install archive (beginning in `first`) into a folder; member n -> "n".
  void ExpectRestored(const fsys::path& first, std::uint64_t start = 0) {
    fsys::path out = NewTempDir("restored");
    platform::fs::FileSystem files(out, platform::fs::Flavor::Desktop);
    pk::TSetupQLNZip zip(files);
    zip.OnBeforeRestore = [](std::uint32_t member, std::u16string& destination, bool&, std::uint32_t) {
      destination = u"C:\\" + platform::text::AsciiToWide(std::to_string(member));
    };
    pk::FileSource source(first);
    // start is where the archive begins in the first file; it is 0 for a volume file and the
    // trailer's offset for a bare package.
    ASSERT_TRUE(zip.Restore(source, start, first, u"C:\\"));
    for (std::size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(ReadFileBytes(out / std::to_string(i)), contents[i]) << i;
  }
};

TEST(ArchiveWriter, VolumesStayWithinTheirSizeAndRestoreWhole) {
  MixedFiles mixed;
  // With 150000-byte volumes, the 700000 stored random bytes alone fill more than four volumes, so
  // at least five must exist.
  mixed.description["volumeSize"] = 150000;
  Description d = ParseDescription(mixed.description, mixed.dir);
  Build(d, mixed.dir / "setup.exe");
  int volumes = 0;
  for (std::uint32_t v = 1;; ++v) {
    fsys::path path = VolumePath(mixed.dir / "setup.exe", v);
    if (!fsys::exists(path)) break;
    ++volumes;
    EXPECT_LE(fsys::file_size(path), 150000u) << path;
  }
  EXPECT_GE(volumes, 5);
  pk::FileSource installer(mixed.dir / "setup.exe");
  EXPECT_EQ(pk::ReadWholePackage(installer).trailer.installArchiveOffset, 0u);  // the archive lies outside
  // Restoring from the first volume must carry on across all the later volumes to bring back every
  // member whole.
  mixed.ExpectRestored(mixed.dir / "setup.001");

  Json dumped = DumpInstaller(mixed.dir / "setup.exe", {});
  // The dump must find all five members across the volumes, with none lost at a volume boundary.
  EXPECT_EQ(dumped["install"]["files"].size(), 5u);

  d.volumeSize = kMinimumVolumeSize - 1;
  // A volume size one byte below kMinimumVolumeSize must be refused with a BuildError rather than
  // written.
  EXPECT_THROW(Build(d, mixed.dir / "small.exe"), BuildError);
}

TEST(ArchiveWriter, CompressesWhatShrinksAndStoresTheRest) {
  MixedFiles mixed;
  Description d = ParseDescription(mixed.description, mixed.dir);
  std::string package = Build(d, mixed.dir / "setup.pkg");
  pk::MemorySource source(package);
  pk::Package p = pk::ReadWholePackage(source);
  std::size_t total = 0;
  for (const auto& content : mixed.contents) total += content.size();
  // installSize is the sum of all five file sizes: 700000 random bytes, the text of at least
  // 300000 bytes, 65540, 0 and 4.
  EXPECT_EQ(p.install.installSize, total);
  // The random file is stored (a little larger for its block headers), the text shrinks.
  EXPECT_GT(package.size(), 700000u);
  EXPECT_LT(package.size(), 700000u + 150000u);
  mixed.ExpectRestored(mixed.dir / "setup.pkg", p.trailer.installArchiveOffset);
}

// What the writer puts in memory, one volume.
class MemorySink : public ArchiveSink {
 public:
  void Write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
  std::uint64_t VolumePosition() const override { return bytes.size(); }
  // With a volume size of 0 the writer must never start a second volume, so any call here fails
  // the test.
  void StartVolume(std::uint32_t) override { ADD_FAILURE() << "one volume expected"; }
  std::string bytes;
};

// Every compressed block is one zlib stream that zlib itself inflates to the piece, at every
// level: packages stay readable by any reader of the format.
TEST(ArchiveWriter, EveryCompressedBlockIsAStreamThatZlibReads) {
  MixedFiles mixed;
  std::vector<ArchiveMember> members;
  for (std::size_t i = 0; i < mixed.contents.size(); ++i) {
    members.push_back({static_cast<std::uint32_t>(i), 0, mixed.dir / ("f" + std::to_string(i)), mixed.contents[i].size()});
  }
  for (int level : {1, 6, 9}) {
    SCOPED_TRACE(level);
    MemorySink sink;
    WriteArchive(sink, members, ArchiveOptions{level, 2, 0});
    pk::MemorySource source(sink.bytes);
    pk::BinaryReader in(source);
    // The leading field is a u32 length followed by that many bytes, which this test skips.
    in.Skip(in.U32());
    // The expected total is the sum of all five sizes, since f3 adds 0 bytes and f4 adds its 4.
    EXPECT_EQ(in.U32(), mixed.contents[0].size() + mixed.contents[1].size() + mixed.contents[2].size() + 4);
    EXPECT_EQ(in.U32(), members.size());
    EXPECT_EQ(in.I32(), -3);
    EXPECT_EQ(in.U32(), 0u);
    int compressed = 0;
    for (std::size_t m = 0; m < members.size(); ++m) {
      EXPECT_EQ(in.U32(), m);
      in.U32();
      EXPECT_EQ(in.Bytes(4), "qLNZ");
      std::string restored;
      // Within a member, a negative length other than -4 means that many stored bytes follow, a
      // positive length means a zlib stream of that many bytes, and -4 ends the member.
      for (std::int32_t b = in.I32(); b != -4; b = in.I32()) {
        if (b < 0) {
          restored += in.Bytes(static_cast<std::uint32_t>(-b));
          continue;
        }
        const std::string stream = in.Bytes(static_cast<std::uint32_t>(b));
        std::string piece(65536, '\0');
        // uncompress writes into the 65536-byte buffer and sets size to the number of bytes it
        // produced; any error other than Z_OK fails the test.
        uLongf size = piece.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(piece.data()), &size,
                             reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
                  Z_OK);
        restored.append(piece.data(), size);
        ++compressed;
      }
      EXPECT_EQ(restored, mixed.contents[m]) << m;
    }
    // The value read after the last member closes the archive, and no bytes may come between it
    // and the end of the members.
    EXPECT_EQ(in.I32(), -2);
    EXPECT_GT(compressed, 5);  // the text and the run of 'a's were compressed
  }
}

}  // namespace
}  // namespace setupbuild
