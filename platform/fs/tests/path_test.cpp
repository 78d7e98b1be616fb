/*
 * Checks the Windows path layer against the host in four areas: lexical parsing of drives,
 * separators and dots; cleaning and refusing names; Windows-style wildcard matching; and mapping
 * any program path into a machine's directory. Most tests are tables of inputs with an expected
 * result or error code, and SCOPED_TRACE names the input that fails. ExpectInside is the shared
 * check for mapping: a path that resolves must land under the file system's root, and it must
 * resolve to the same host path again after a round trip through ToWindowsPath. The hostile-path
 * test feeds it fixed attacks, very deep nesting and seeded random strings, for both flavors.
 */
#include "platform/fs/path.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/fs/fs.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"

using namespace platform::fs;
namespace stdfs = std::filesystem;

namespace {

// Converts to UTF-8 so that gtest traces print the UTF-16 inputs readably.
std::string Show(std::u16string_view s) { return platform::text::WideToUtf8(s); }

// One parse expectation. Drive and names are checked only when error is ERROR_SUCCESS, the default
// for cases that should parse.
struct ParseCase {
  std::u16string path;
  Flavor flavor;
  char16_t drive;
  std::vector<std::u16string> names;
  ErrorCode error = ERROR_SUCCESS;
};

TEST(Path, ParsesDrivesSeparatorsDotsAndTrailingDotsLexically) {
  const ParseCase cases[] = {
      {u"C:\\Program Files\\App", Flavor::Desktop, u'C', {u"Program Files", u"App"}},
      {u"c:/windows//system32/", Flavor::Desktop, u'C', {u"windows", u"system32"}},
      {u"d:\\x", Flavor::Desktop, u'D', {u"x"}},
      {u"C:", Flavor::Desktop, u'C', {}},
      {u"C:a\\b", Flavor::Desktop, u'C', {u"a", u"b"}},                  // drive-relative: from the root
      {u"\\Windows", Flavor::Desktop, u'C', {u"Windows"}},              // no drive: C:
      {u"Windows\\Temp", Flavor::Desktop, u'C', {u"Windows", u"Temp"}},  // relative: from the root
      {u"C:\\a\\.\\b\\..\\c", Flavor::Desktop, u'C', {u"a", u"c"}},
      {u"C:\\a\\..", Flavor::Desktop, u'C', {}},
      {u"C:\\name. . .\\x.txt.", Flavor::Desktop, u'C', {u"name", u"x.txt"}},
      {u"C:\\ lead", Flavor::Desktop, u'C', {u" lead"}},  // leading spaces stay
      {u"\\My Documents\\a.txt", Flavor::Device, 0, {u"My Documents", u"a.txt"}},
      {u"Temp/x", Flavor::Device, 0, {u"Temp", u"x"}},
      {u"\\", Flavor::Device, 0, {}},
      {u"\\con", Flavor::Device, 0, {u"con"}},  // no DOS devices on the device
      {u"C:\\..", Flavor::Desktop, 0, {}, ERROR_BAD_PATHNAME},
      {u"C:\\a\\..\\..\\etc", Flavor::Desktop, 0, {}, ERROR_BAD_PATHNAME},
      {u"..\\x", Flavor::Device, 0, {}, ERROR_BAD_PATHNAME},
      {u"", Flavor::Desktop, 0, {}, ERROR_PATH_NOT_FOUND},
      {u"\\\\server\\share\\x", Flavor::Desktop, 0, {}, ERROR_INVALID_NAME},
      {u"\\\\?\\C:\\x", Flavor::Desktop, 0, {}, ERROR_INVALID_NAME},
      {u"//./pipe/x", Flavor::Device, 0, {}, ERROR_INVALID_NAME},
      {u"C:\\x\\C:\\y", Flavor::Desktop, 0, {}, ERROR_INVALID_NAME},
      {u"C:\\x", Flavor::Device, 0, {}, ERROR_INVALID_NAME},
      {u"C:\\...", Flavor::Desktop, 0, {}, ERROR_INVALID_NAME},
      {u"C:\\a\\ . ", Flavor::Desktop, 0, {}, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.path));
    auto parsed = ParseWindowsPath(c.path, c.flavor);
    if (c.error != ERROR_SUCCESS) {
      // Errors are compared by name, so a mismatch prints readable codes rather than numbers.
      EXPECT_EQ(ErrorName(parsed.error()), ErrorName(c.error));
      continue;
    }
    // An ASSERT inside the loop ends the whole test, not just this case, before a failed parse
    // could be dereferenced.
    ASSERT_TRUE(parsed) << ErrorName(parsed.error());
    EXPECT_EQ(parsed->drive, c.drive);
    EXPECT_EQ(parsed->names, c.names);
  }
}

TEST(Path, RefusesNamesWindowsCannotHold) {
  // Refused names cover each character Windows forbids, control characters, DOS device names with
  // or without an extension, '..' and lone surrogates. The length limit is counted in UTF-8 bytes:
  // 255 'n' pass and 256 'n' fail. 128 'é' are only 128 UTF-16 units but 256 UTF-8 bytes, so they
  // fail too.
  const std::pair<std::u16string, ErrorCode> cases[] = {
      {u"a<b", ERROR_INVALID_NAME},  {u"a>b", ERROR_INVALID_NAME},
      {u"a:b", ERROR_INVALID_NAME},  {u"a\"b", ERROR_INVALID_NAME},
      {u"a|b", ERROR_INVALID_NAME},  {u"a?b", ERROR_INVALID_NAME},
      {u"a*b", ERROR_INVALID_NAME},  {std::u16string(u"a\0b", 3), ERROR_INVALID_NAME},
      {u"tab\there", ERROR_INVALID_NAME}, {u"\x1F", ERROR_INVALID_NAME},
      {u"CON", ERROR_INVALID_NAME},  {u"nul.txt", ERROR_INVALID_NAME},
      {u"Com1", ERROR_INVALID_NAME}, {u"lpt9.log", ERROR_INVALID_NAME},
      {u"aux .x", ERROR_INVALID_NAME}, {u"..", ERROR_INVALID_NAME},
      {std::u16string(1, char16_t(0xD800)) + u"x", ERROR_INVALID_NAME},  // lone surrogates
      {u"x" + std::u16string(1, char16_t(0xDC00)), ERROR_INVALID_NAME},
      {std::u16string(256, u'n'), ERROR_FILENAME_EXCED_RANGE},
      {std::u16string(128, u'é'), ERROR_FILENAME_EXCED_RANGE},  // 256 bytes of UTF-8
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(Show(name));
    EXPECT_EQ(ErrorName(CleanName(name, Flavor::Desktop).error()), ErrorName(error));
  }
  // These are accepted with the device flavor: names that only resemble devices (console, COM10),
  // spaces, non-ASCII text, a character outside the BMP and the allowed punctuation.
  const std::u16string fine[] = {u"console", u"COM10", u"CON.", u"a b", u"Grüße €", u"\U0001F600.txt",
                                 std::u16string(255, u'n'), u"#$%&'()+,;=@[]^_`{}~"};
  for (const auto& name : fine) {
    SCOPED_TRACE(Show(name));
    EXPECT_TRUE(CleanName(name, Flavor::Device));
  }
  // "CON." is "CON" once its trailing dot goes: a device on the desktop, a name on the device.
  EXPECT_FALSE(CleanName(u"CON.", Flavor::Desktop));
  EXPECT_EQ(*CleanName(u"CON.", Flavor::Device), u"CON");
}

TEST(Path, HostNamesWindowsCouldNotCreateAreRecognised) {
  // IsWindowsHostName takes a UTF-8 host name. It must be valid UTF-8 and must not end in a dot or
  // a space. The device cases show that ':' and '\' also make a name unusable.
  EXPECT_TRUE(IsWindowsHostName("Program Files", Flavor::Desktop));
  EXPECT_TRUE(IsWindowsHostName("Gr\xC3\xBC\xC3\x9F" "e", Flavor::Desktop));
  EXPECT_FALSE(IsWindowsHostName("bad\xFFutf8", Flavor::Desktop));
  EXPECT_FALSE(IsWindowsHostName("trailing.", Flavor::Desktop));
  EXPECT_FALSE(IsWindowsHostName("trailing ", Flavor::Desktop));
  EXPECT_FALSE(IsWindowsHostName(".cesuite:attributes", Flavor::Device));
  EXPECT_FALSE(IsWindowsHostName("back\\slash", Flavor::Device));
}

// One wildcard expectation: whether name matches pattern.
struct MatchCase {
  std::u16string pattern;
  std::u16string name;
  bool matches;
};

TEST(Path, WildcardsMatchAsWindowsSearchesDo) {
  // Matching ignores case, non-ASCII letters included, and follows the DOS rules the cases spell
  // out. '*.*' and a trailing '.' accept names without a dot, and a '?' before a dot or at the end
  // may match nothing. The last two cases set many stars against 200 characters, where a naively
  // backtracking matcher would take exponential time.
  const MatchCase cases[] = {
      {u"*", u"anything.at.all", true},
      {u"*", u"README", true},
      {u"*.*", u"README", true},  // *.* also matches names without a dot
      {u"*.*", u"a.b.c", true},
      {u"*.txt", u"notes.TXT", true},
      {u"*.TXT", u"notes.txt", true},
      {u"*.txt", u"notes.txt.bak", false},
      {u"*.txt", u"txt", false},
      {u"*.keyboard", u"qwerty.keyboard", true},
      {u"?.txt", u"a.txt", true},
      {u"?.txt", u"ab.txt", false},
      {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},
      {u"file??.txt", u"file1.txt", true},  // '?' before a dot may match nothing
      {u"file??.txt", u"file123.txt", false},
      {u"data.??", u"data", true},
      {u"*.", u"Makefile", true},  // a final dot: names without extension
      {u"*.", u"main.c", false},
      {u"readme", u"ReadMe", true},
      {u"readme", u"readme.txt", false},
      {u"ÄBC*", u"äbcdef", true},
      {u"*a*a*a*a*a*a*a*a*b", std::u16string(200, u'a'), false},  // no blow-up
      {u"*a*a*a*a*a*a*a*a*b", std::u16string(200, u'a') + u"b", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.pattern) + " vs " + Show(c.name));
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches);
  }
  // CheckPattern allows wildcards, but other forbidden characters still give ERROR_INVALID_NAME.
  EXPECT_TRUE(CheckPattern(u"*.t?t"));
  EXPECT_EQ(CheckPattern(u"a<b").error(), ERROR_INVALID_NAME);
  EXPECT_EQ(CheckPattern(u"a|*").error(), ERROR_INVALID_NAME);
}

// Whatever the program hands over, a mapped path stays inside the machine and holds no
// name that could climb out of it. Gives whether the path was mapped at all.
bool ExpectInside(const FileSystem& fs, std::u16string_view path) {
  auto host = fs.Resolve(path);
  if (!host) return false;
  const std::string& h = host->native();
  const std::string& r = fs.Root().native();
  // The '/' after the root stops a sibling directory whose name merely begins with the root's name
  // from passing.
  EXPECT_TRUE(h == r || h.starts_with(r + "/")) << h;
  // Iterating the relative part yields each component. A '..', '.' or empty component would mean
  // the host path was not fully normalized.
  for (const auto& part : h == r ? stdfs::path() : host->lexically_relative(fs.Root())) {
    EXPECT_TRUE(part != ".." && part != "." && !part.empty()) << h;
  }
  // A mapped path maps back to a Windows path that leads to the same place.
  auto back = fs.ToWindowsPath(*host);
  if (!back) {
    ADD_FAILURE() << h << " " << ErrorName(back.error());
    // Returns true even here, because the path did map and so still counts toward the caller's
    // tally.
    return true;
  }
  auto again = fs.Resolve(*back);
  // The round trip must give the same host path, so forward and reverse mapping agree.
  EXPECT_TRUE(again && *again == *host) << Show(*back);
  return true;
}

TEST(Path, HostilePathsNeverLeaveTheMachine) {
  // secret.txt sits in the parent of both roots, where a path climbing one level out would land.
  // Creating the Windows directory gives the paths through C:\Windows a real directory.
  const auto dir = platform::testing::NewTempDir("hostile");
  platform::testing::WriteFileBytes(dir / "secret.txt", "outside");
  const FileSystem desktop(dir / "drive_c", Flavor::Desktop);
  const FileSystem device(dir / "fs", Flavor::Device);
  stdfs::create_directories(desktop.Root() / "Windows");

  // Each entry is resolved on the desktop and its error checked, then ExpectInside checks that
  // even the accepted paths stay under the root. Nulls, a colon after '..', names of dots and
  // spaces, and UNC-like prefixes are refused as names.
  const std::pair<std::u16string, ErrorCode> table[] = {
      {u"C:\\..\\secret.txt", ERROR_BAD_PATHNAME},
      {u"C:\\..\\..\\..\\..\\etc\\passwd", ERROR_BAD_PATHNAME},
      {u"C:/Windows/../../secret.txt", ERROR_BAD_PATHNAME},
      {u"..", ERROR_BAD_PATHNAME},
      {u"C:..\\x", ERROR_BAD_PATHNAME},
      {u"C:\\Windows\\..\\..", ERROR_BAD_PATHNAME},
      {u"C:\\...\\secret.txt", ERROR_INVALID_NAME},
      {u"C:\\.. \\secret.txt", ERROR_INVALID_NAME},
      {u"C:\\..:\\x", ERROR_INVALID_NAME},
      {u"\\\\..\\x", ERROR_INVALID_NAME},
      {u"//../x", ERROR_INVALID_NAME},
      {std::u16string(u"C:\\a\0/../../x", 13), ERROR_INVALID_NAME},
      {u"C:\\\x7F\x80", ERROR_SUCCESS},  // DEL and C1 characters are fine names on Windows
      {std::u16string(40000, u'a'), ERROR_FILENAME_EXCED_RANGE},
      {u"C:\\" + std::u16string(300, u'x'), ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& [path, error] : table) {
    SCOPED_TRACE(Show(path.substr(0, 40)));
    auto host = desktop.Resolve(path);
    EXPECT_EQ(ErrorName(host.error()), ErrorName(error));
    ExpectInside(desktop, path);
  }

  // Deep but legal: 5000 ".." after 5000 names ends at the root; one more is refused.
  std::u16string deep = u"C:";
  for (int i = 0; i < 5000; ++i) deep += u"\\d";
  for (int i = 0; i < 5000; ++i) deep += u"\\..";
  EXPECT_EQ(*desktop.Resolve(deep), desktop.Root());
  EXPECT_EQ(desktop.Resolve(deep + u"\\..").error(), ERROR_BAD_PATHNAME);

  // Random text built from the characters that matter.
  const char16_t alphabet[] = {u'\\', u'/', u'.', u'.', u' ', u'a', u'B', u':', u'C', u'*', u'?', u'<', 0, 1,
                               0xD800, 0xDC00, 0xFFFF, u'é', u'~', u'W', u'i', u'n', u'd', u'o', u'w', u's'};
  // A fixed seed makes the paths the same on every run, so a failure can be reproduced.
  std::mt19937 random(20240601);
  int mapped = 0;
  for (int i = 0; i < 20000; ++i) {
    std::u16string path;
    // Lengths run from 0 to 23 characters, so the empty path is among them.
    const int length = static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) path += alphabet[random() % std::size(alphabet)];
    SCOPED_TRACE(Show(path));
    mapped += ExpectInside(desktop, path);
    mapped += ExpectInside(device, path);
  }
  // Each of the 40000 resolutions, 20000 per flavor, adds 1 when it maps.
  EXPECT_GT(mapped, 2000);  // the walk went through mapped paths, not only refusals
}

}  // namespace
