/*
 * Checks the link writer from two sides: links are written onto the desktop machine and read back
 * with the lnkinfo tool, whose report is searched for single fields, and the bytes FormatShellLink
 * returns are checked at fixed offsets. Each case writes its own link file, named from a running
 * counter.
 */
#include "platform/shelllink/shelllink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "platform/machine/machine.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"

namespace platform::shell {
namespace {

// What lnkinfo prints about a file.
std::string LnkInfo(const std::filesystem::path& file) {
  testing::ProgramOptions options;
  options.mergeErrors = true;
  // Errors are merged into the output, so a failure of lnkinfo shows in the report printed beside
  // a failed expectation.
  return testing::RunProgram({"lnkinfo", file.string()}, options).out;
}

// The value lnkinfo prints for a field ("Local path", "Working directory"), or "(none)".
std::string Field(const std::string& report, const std::string& name) {
  // A report line such as "\tLocal path\t\t: C:\x.exe" gives "C:\x.exe": the value runs from just
  // past the ": " that follows the name up to the end of that line.
  std::size_t at = report.find("\t" + name + "\t");
  if (at == std::string::npos) return "(none)";
  std::size_t colon = report.find(": ", at);
  std::size_t end = report.find('\n', colon);
  return report.substr(colon + 2, end - colon - 2);
}

std::uint32_t U32At(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  // Little-endian: the bytes 4C 00 00 00 give 0x4C.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

class ShellLinkTest : public ::testing::Test {
 protected:
  machine::Machine& desktop_ = machine::Machine::Desktop();
};

TEST_F(ShellLinkTest, LnkinfoReadsWhatWeWrite) {
  // The first case's target exists with 1234 bytes, so its link carries that size; the other
  // targets do not exist and show 0 bytes.
  platform::testing::WriteFileBytes(desktop_.FilesRoot() / "Program Files" / "Café" / "naïve tool.exe",
                                    std::string(1234, 'z'));
  struct Case {
    ShellLink link;
    const char* localPath;
    const char* relativePath;
    const char* size;
  };
  const Case cases[] = {
      {{u"C:\\Program Files\\Café\\naïve tool.exe", u"\"C:\\a b.txt\" /x", u"C:\\Program Files\\Café",
        u"Runs the tool", u"C:\\Windows\\icons.dll", 2, SW_SHOWMAXIMIZED},
       "C:\\Program Files\\Café\\naïve tool.exe", "(none)", "1234 bytes"},
      // A target that does not exist yet, and nothing else.
      {{u"D:\\later.exe", u"", u"", u"", u"", 0, SW_SHOWNORMAL}, "D:\\later.exe", "(none)", "0 bytes"},
      // A target without a drive is kept as a relative path.
      {{u"notes.txt", u"-r", u"", u"", u"", 0, SW_SHOWNORMAL}, "(none)", "notes.txt", "0 bytes"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localPath);
    // C:\link0.lnk, C:\link1.lnk and so on, so no case reads an earlier case's file.
    const std::u16string linkPath = u"C:\\link" + text::AsciiToWide(std::to_string(n++)) + u".lnk";
    ASSERT_TRUE(WriteShellLink(desktop_.Files(), linkPath, c.link, 1252).ok());
    const std::string report = LnkInfo(*desktop_.Files().Resolve(linkPath));
    EXPECT_EQ(Field(report, "Local path"), c.localPath) << report;
    EXPECT_EQ(Field(report, "Relative path"), c.relativePath) << report;
    EXPECT_EQ(Field(report, "File size"), c.size);
    // lnkinfo prints "(none)" for a string the link does not hold, so an empty field maps to that
    // too.
    auto orNone = [](const std::u16string& s) { return s.empty() ? std::string("(none)") : text::WideToUtf8(s); };
    EXPECT_EQ(Field(report, "Command line arguments"), orNone(c.link.arguments));
    EXPECT_EQ(Field(report, "Working directory"), orNone(c.link.workingDirectory));
    EXPECT_EQ(Field(report, "Description"), orNone(c.link.description));
    EXPECT_EQ(Field(report, "Icon location"), orNone(c.link.iconLocation));
  }
}

TEST_F(ShellLinkTest, HeaderFieldsAndFlags) {
  fs::FileInfo target;
  target.attributes = fs::FILE_ATTRIBUTE_ARCHIVE | fs::FILE_ATTRIBUTE_READONLY;
  target.times = {0x0102030405060708, 2, 3};
  target.size = 0x1'0000'0005;  // beyond 32 bits: held at the largest size
  ShellLink link{u"C:\\a.exe", u"x", u"C:\\", u"", u"C:\\i.ico", -3, SW_SHOWMINNOACTIVE};
  const std::string bytes = FormatShellLink(link, target, 1252);
  // The header is 0x4C (76) bytes long, and it starts with that size.
  EXPECT_EQ(U32At(bytes, 0), 0x4Cu);
  EXPECT_EQ(bytes.substr(4, 16), std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
  // link info, working folder, arguments, icon location, Unicode; no description.
  EXPECT_EQ(U32At(bytes, 20), 0x02u | 0x10u | 0x20u | 0x40u | 0x80u);
  EXPECT_EQ(U32At(bytes, 24), 0x21u);
  // The 64-bit creation time is stored as its low half (0x05060708) followed by its high half
  // (0x01020304).
  EXPECT_EQ(U32At(bytes, 28), 0x05060708u);
  EXPECT_EQ(U32At(bytes, 32), 0x01020304u);
  // A size of 0x1'0000'0005 does not fit in 32 bits, so it is held at 0xFFFFFFFF.
  EXPECT_EQ(U32At(bytes, 52), 0xFFFFFFFFu);
  EXPECT_EQ(static_cast<std::int32_t>(U32At(bytes, 56)), -3);
  EXPECT_EQ(U32At(bytes, 60), SW_SHOWMINNOACTIVE);
  EXPECT_EQ(U32At(bytes, bytes.size() - 4), 0u);  // the terminal block
  // The link information's size leads to the string data right after it.
  const std::uint32_t infoSize = U32At(bytes, 76);
  // Each string is a 2-byte count followed by 2 bytes per character: the working folder "C:\" (3),
  // the arguments "x" (1) and the icon "C:\i.ico" (8), then the 4-byte terminal block.
  EXPECT_EQ(bytes.size(), 76 + infoSize + (2 + 3 * 2) + (2 + 1 * 2) + (2 + 8 * 2) + 4);

  // Strings longer than the format holds are cut at 65,535 characters.
  ShellLink longOne{u"rel", std::u16string(70000, u'a'), u"", u"", u"", 0, SW_SHOWNORMAL};
  const std::string longBytes = FormatShellLink(longOne, std::nullopt, 1252);
  // "rel" has no drive, so there is no link information: just the relative path (3 characters),
  // then the arguments cut to 65,535 characters.
  EXPECT_EQ(longBytes.size(), 76u + (2 + 3 * 2) + (2 + 65535 * 2) + 4);
}

TEST_F(ShellLinkTest, AFolderThatIsMissingIsAnError) {
  ShellLink link{u"C:\\a.exe", u"", u"", u"", u"", 0, SW_SHOWNORMAL};
  // The link's folder does not exist, so writing fails with ERROR_PATH_NOT_FOUND.
  fs::Status status = WriteShellLink(desktop_.Files(), u"C:\\No Such Folder\\a.lnk", link, 1252);
  EXPECT_EQ(status.error(), fs::ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace platform::shell
