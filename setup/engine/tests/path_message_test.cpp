// The message for a file whose path no file can have, against a machine with drives C: and D:.
#include <gtest/gtest.h>

#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "setup/engine/path_message.h"

namespace setup::engine {
namespace {

namespace fs = platform::fs;

// Each row pairs a UTF-16 path with the UTF-8 message expected for it, and an empty expected
// string stands for no message at all.
TEST(UnusablePathMessage, SaysWhatIsWrongWithThePathAndNothingForAPathThatCanBe) {
  const auto dir = platform::testing::NewTempDir("pathmessage");
  // Only drive_d is created beside the drive_c root handed to FileSystem, and the table expects D:
  // paths to be usable while E: paths are not.
  std::filesystem::create_directories(dir / "drive_d");
  const fs::FileSystem files(dir / "drive_c", fs::Flavor::Desktop);
  const std::string head = "Setup cannot create the file ";
  const std::string badName =
      ": the path holds a name that Windows does not allow (a device name such as CON or NUL, a control character, or one "
      "of : * ? \" < > |).";
  // The control character U+0001 shows in the expected message as the visible symbol U+2401. A UNC
  // path is reported with the same bad-name text as a device name.
  const std::pair<std::u16string, std::string> table[] = {
      {u"C:\\Program Files\\Demo\\app.exe", ""},
      {u"D:\\Demo\\app.exe", ""},
      {u"C:\\a\\..\\app.exe", ""},  // ".." inside the drive is a path like any other
      {u"\\tmp\\escape\\app.exe", ""},  // a host path is a path on drive C:
      {u"C:\\..\\..\\escape.txt", head + "C:\\..\\..\\escape.txt: the path leads above the root of its drive."},
      {u"E:\\Demo\\app.exe", head + "E:\\Demo\\app.exe: the computer has no drive E:."},
      {u"C:\\Demo\\CON", head + "C:\\Demo\\CON" + badName},
      {u"C:\\Demo\\nul.txt", head + "C:\\Demo\\nul.txt" + badName},
      {u"C:\\Demo\\a\x01" u"b.txt", head + "C:\\Demo\\a\u2401b.txt" + badName},
      {u"C:\\Demo\\a|b", head + "C:\\Demo\\a|b" + badName},
      {u"\\\\server\\share\\x", head + "\\\\server\\share\\x" + badName},
      {u"C:\\" + std::u16string(256, u'n'),
       head + "C:\\" + std::string(256, 'n') +
           ": the path, or a name in it, is longer than Windows allows (255 characters for a name)."},
      {u"C:\\Demo\\..", head + "C:\\Demo\\..: the path does not end in a file name."},
      {u"C:\\Demo\\", head + "C:\\Demo\\: the path does not end in a file name."},
      {u"C:", head + "C:: the path does not end in a file name."},
      {u"", head + ": the path is empty."},
  };
  for (const auto& [path, expected] : table) {
    // Only the first 40 characters go into the trace, so the 256-character row does not flood a
    // failure report.
    SCOPED_TRACE(platform::text::WideToUtf8(path.substr(0, 40)));
    auto message = UnusablePathMessage(files, path);
    // A missing message becomes the empty string, so the usable rows compare equal to their empty
    // expectation.
    EXPECT_EQ(message ? platform::text::WideToUtf8(*message) : std::string(), expected);
  }
}

}  // namespace
}  // namespace setup::engine
