#include "platform/programs/programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"

namespace platform::shell {
namespace {

// The shebang line lets the host run the file through /bin/sh, and owner_all gives it the execute
// bit that StartProgram checks for.
void WriteScript(const std::filesystem::path& file, const std::string& body) {
  platform::testing::WriteFileBytes(file, "#!/bin/sh\n" + body);
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

// Waits until a file appears (a program started without a waiter writes it).
bool AppearsSoon(const std::filesystem::path& file) {
  // Up to 500 looks, 10 ms apart, about five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(file);
}

TEST(SplitCommandLine, FollowsTheSystemsRules) {
  // In the fifth case, "a\\" b, two backslashes before the quote give one backslash and the quote
  // ends the part, so b is a separate argument. In the last case, an unclosed quote runs to the
  // end.
  const std::pair<const char16_t*, std::vector<std::u16string>> cases[] = {
      {u"", {}},
      {u"  a  b\tc ", {u"a", u"b", u"c"}},
      {u"\"C:\\Program Files\\x.exe\" /q", {u"C:\\Program Files\\x.exe", u"/q"}},
      {u"a\\\\\\\"b", {u"a\\\"b"}},        // 3 backslashes and a quote: one backslash, a plain quote
      {u"\"a\\\\\" b", {u"a\\", u"b"}},     // 2 backslashes before a quote: one backslash, the quote ends
      {u"C:\\dir\\ x", {u"C:\\dir\\", u"x"}},  // backslashes not before a quote are plain
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
      {u"\"\"", {u""}},
      {u"\"open", {u"open"}},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(text::WideToUtf8(line));
    EXPECT_EQ(SplitCommandLine(line), expected);
  }
}

TEST(Programs, StartsAndWaitsForAMachineProgram) {
  auto& desktop = machine::Machine::Desktop();
  const auto tools = desktop.FilesRoot() / "Tools";
  WriteScript(tools / "prog.exe", "pwd > where.txt\nfor a in \"$@\"; do echo \"[$a]\"; done > args.txt\nexit 3\n");
  int pumps = 0;
  // The path differs in case from Tools/prog.exe, and the start is expected to succeed; the script
  // ends with exit code 3.
  auto pid = StartProgram(desktop.Files(), u"c:\\tools\\PROG.EXE", u"\"two words\" x");
  ASSERT_TRUE(pid.ok());
  // Exit code 3 passes through WaitForProgram unchanged.
  EXPECT_EQ(WaitForProgram(*pid, [&] { ++pumps; }), 3);
  EXPECT_EQ(platform::testing::ReadFileBytes(tools / "args.txt"), "[two words]\n[x]\n");
  // pwd's output ends in a newline, hence "Tools\n": without a working folder, the program runs in
  // its own folder.
  EXPECT_EQ(std::filesystem::path(platform::testing::ReadFileBytes(tools / "where.txt")).filename().string(), "Tools\n");
  EXPECT_EQ(WaitForProgram(*pid), -1);  // waited for already

  // In another working folder, released without waiting.
  std::filesystem::create_directories(desktop.FilesRoot() / "Work");
  // This time args.txt appears under Work, the given working folder; with no waiter, the test
  // polls for it.
  auto released = StartProgram(desktop.Files(), u"C:\\Tools\\prog.exe", u"", u"C:\\Work");
  ASSERT_TRUE(released.ok());
  ReleaseProgram(*released);
  EXPECT_TRUE(AppearsSoon(desktop.FilesRoot() / "Work" / "args.txt"));

  // Written without the execute bit, so the start fails with ERROR_BAD_EXE_FORMAT before any
  // spawn.
  platform::testing::WriteFileBytes(tools / "data.exe", "not runnable");
  EXPECT_EQ(StartProgram(desktop.Files(), u"C:\\Tools\\data.exe", u"").error(), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(StartProgram(desktop.Files(), u"C:\\Tools\\none.exe", u"").error(), fs::ERROR_FILE_NOT_FOUND);
  // A working folder that does not resolve to a folder makes the start fail.
  EXPECT_FALSE(StartProgram(desktop.Files(), u"C:\\Tools\\prog.exe", u"", u"C:\\Nowhere").ok());
}

TEST(Programs, OpensWithTheDesktopsHandler) {
  auto& desktop = machine::Machine::Desktop();
  // A stand-in handler on the PATH that records what it was given.
  const auto bin = platform::testing::NewTempDir("bin");
  const auto record = bin / "opened.txt";
  WriteScript(bin / "xdg-open", "echo \"$1\" > '" + record.string() + "'\n");
  const std::string oldPath = std::getenv("PATH");
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);

  // A URL with a space reaches the handler unchanged, as one argument.
  EXPECT_TRUE(OpenWithHandler(desktop.Files(), u"https://example.org/a b").ok());
  EXPECT_TRUE(AppearsSoon(record));
  EXPECT_EQ(platform::testing::ReadFileBytes(record), "https://example.org/a b\n");
  std::filesystem::remove(record);

  platform::testing::WriteFileBytes(desktop.FilesRoot() / "Docs" / "Read Me.txt", "hello");
  // Though asked for in other case, the document reaches the handler as its host path, with the
  // spelling stored on disk.
  EXPECT_TRUE(OpenWithHandler(desktop.Files(), u"C:\\docs\\read me.txt").ok());
  EXPECT_TRUE(AppearsSoon(record));
  EXPECT_EQ(platform::testing::ReadFileBytes(record), (desktop.FilesRoot() / "Docs" / "Read Me.txt").string() + "\n");

  EXPECT_EQ(OpenWithHandler(desktop.Files(), u"C:\\docs\\none.txt").error(), fs::ERROR_FILE_NOT_FOUND);
  // With no xdg-open on PATH, the spawn fails; PATH is restored afterwards.
  setenv("PATH", "/nonexistent", 1);
  EXPECT_FALSE(OpenWithHandler(desktop.Files(), u"https://example.org/").ok());
  setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace platform::shell
