// The device's phone: calls land in the device machine's call log, whole, and reach the
// desktop's tel: handler only when the device asks for it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <algorithm>

#include "platform/machine/machine.h"
#include "platform/phone/phone.h"
#include "platform/testing/testing.h"

namespace {

using namespace platform::phone;
namespace fsys = std::filesystem;
using platform::machine::Machine;

// Reads the device's call log back through ParseCallLog. A log file that does not exist yet means
// no call was placed, so the result is an empty list. A parse failure reports its reason and also
// gives an empty list, so the caller's size checks fail rather than index past the end.
std::vector<CallRecord> Log() {
  fsys::path file = CallLogPath(Machine::Device().Root());
  if (!fsys::exists(file)) return {};
  std::string error;
  auto records = ParseCallLog(platform::testing::ReadFileBytes(file), error);
  EXPECT_TRUE(records) << error;
  return records ? *records : std::vector<CallRecord>{};
}

// Builds a record of the one accepted size, 24, so any refusal in a test comes from the number
// under test; the application name and comment stay null.
LONG Call(const char16_t* number, const char16_t* party = nullptr, DWORD flags = 0) {
  PHONEMAKECALLINFO info;
  info.cbSize = kPhoneMakeCallInfoSize;
  info.dwFlags = flags;
  info.pszDestAddress = number;
  info.pszCalledParty = party;
  return PhoneMakeCall(&info);
}

// A stand-in for the desktop's handler, first on PATH, that writes down what it was given.
class FakeHandler {
 public:
  // The script appends its first argument to Report(). owner_all gives it the execute bit, and
  // putting its folder before the old PATH makes it the first xdg-open a PATH search finds.
  FakeHandler() : dir_(platform::testing::NewTempDir("handler")), oldPath_(std::getenv("PATH")) {
    platform::testing::WriteFileBytes(dir_ / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + Report().string() + "'\n");
    fsys::permissions(dir_ / "xdg-open", fsys::perms::owner_all);
    setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
  }
  // Puts PATH back as it was, so later tests no longer find this script.
  ~FakeHandler() { setenv("PATH", oldPath_.c_str(), 1); }
  fsys::path Report() const { return dir_ / "opened.txt"; }
  // What the handler was given, once it has written it (it runs on its own).
  std::string WaitForReport() const {
    // Polls up to 250 times, 20 ms apart (about five seconds), because the handler is its own
    // process and may write after PhoneMakeCall returns; an empty string means it never wrote.
    for (int i = 0; i < 250 && !fsys::exists(Report()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fsys::exists(Report()) ? platform::testing::ReadFileBytes(Report()) : std::string();
  }

 private:
  fsys::path dir_;
  std::string oldPath_;
};

// Expects the log to hold only this test's calls, in the order placed; a null called party reads
// back as an empty field.
TEST(PhoneTest, EveryCallIsAppendedToTheDevicesCallLog) {
  ASSERT_EQ(Call(u"+4712345678", u"John Smith"), 0);
  ASSERT_EQ(Call(u"555-0100", nullptr, PMCF_PROMPTBEFORECALLING), 0);
  auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].number, u"+4712345678");
  EXPECT_EQ(log[0].calledParty, u"John Smith");
  EXPECT_EQ(log[0].flags, 0u);
  EXPECT_EQ(log[1].number, u"555-0100");
  EXPECT_EQ(log[1].calledParty, u"");
  EXPECT_EQ(log[1].flags, PMCF_PROMPTBEFORECALLING);
  // "YYYY-MM-DDTHH:MM:SSZ"
  ASSERT_EQ(log[0].time.size(), 20u);
  EXPECT_EQ(log[0].time[10], 'T');
  EXPECT_EQ(log[0].time.back(), 'Z');
}

// Only a cbSize of 24 is accepted, so 23 and 25 on either side are refused, like 0 and 60; 87 is
// the Windows ERROR_INVALID_PARAMETER. A null record, a null number and an empty number are
// refused too, and none of these refusals writes a line.
TEST(PhoneTest, ARecordOfAnotherSizeOrWithoutANumberIsRefusedAndLogsNothing) {
  PHONEMAKECALLINFO info;
  info.pszDestAddress = u"123";
  for (DWORD size : {0u, 23u, 25u, 60u}) {
    info.cbSize = size;
    EXPECT_EQ(PhoneMakeCall(&info), 87) << size;
  }
  EXPECT_EQ(PhoneMakeCall(nullptr), 87);
  EXPECT_EQ(Call(nullptr), 87);
  EXPECT_EQ(Call(u""), 87);
  EXPECT_TRUE(Log().empty());
}

// The number carries a tab, CR, LF, a backslash, quotes and a non-ASCII letter. Escaping keeps the
// call on one line, so the file holds exactly one newline and every field reads back unchanged.
TEST(PhoneTest, ANumberWithTabsLineEndsAndBackslashesStaysOneCall) {
  const char16_t* number = u"12\t3\r\n4\\5 \"x\" \u00e6";
  ASSERT_EQ(Call(number, u"A\tB"), 0);
  auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].number, number);
  EXPECT_EQ(log[0].calledParty, u"A\tB");
  std::string text = platform::testing::ReadFileBytes(CallLogPath(Machine::Device().Root()));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(PhoneTest, AMalformedLogSaysWhichLineAndWhy) {
  // Each text breaks one rule: a missing final newline, four or six fields, an unknown escape, a
  // backslash before the field separator, a field made of a lone backslash, empty flags, nine hex
  // digits (more than 32 bits) and a non-hex digit.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"t\t1\t\t\t0", "line 1: the line has no end"},
      {"t\t1\t\t\t0\nt\t1\t\t0\n", "line 2: a call has five fields"},
      {"t\t1\t\t\t0\t\n", "line 1: a call has five fields"},
      {"t\t1\\x\t\t\t0\n", "line 1: a backslash starts no known escape"},
      {"t\t1\\\t\t\t0\n", "line 1: a backslash starts no known escape"},  // a field ends in a lone backslash
      {"t\t1\t\t\\\t0\n", "line 1: a backslash starts no known escape"},
      {"t\t1\t\t\t\n", "line 1: the flags are not a 32-bit hexadecimal number"},
      {"t\t1\t\t\t123456789\n", "line 1: the flags are not a 32-bit hexadecimal number"},
      {"t\t1\t\t\tG\n", "line 1: the flags are not a 32-bit hexadecimal number"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseCallLog(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  // An empty text is a valid log with no calls, not an error.
  std::string error;
  auto empty = ParseCallLog("", error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(PhoneTest, TelUrlsEncodeWhatIsNotPartOfANumber) {
  // A space becomes %20, while +, (, ), -, . and * stay. In the second URL, #, ; and = are
  // encoded, and the letter becomes its two UTF-8 bytes.
  EXPECT_EQ(TelUrl(u"+47 (22) 12-34.56*"), "tel:+47%20(22)%2012-34.56*");
  EXPECT_EQ(TelUrl(u"123#4;x=\u00e6"), "tel:123%234%3Bx%3D%C3%A6");
}

TEST(PhoneTest, TheDesktopsHandlerGetsTheCallOnlyWhenTheDeviceAsksForIt) {
  FakeHandler handler;
  // The script appends, so a handed-on first call would have added a "tel:+47%20123" line; a
  // report holding only the second URL shows the first call went only to the log.
  ASSERT_EQ(Call(u"+47 123"), 0);  // not handed on: the report below holds only the second call
  Machine::Device().SetSetting("phone-desktop-handler", "1");
  ASSERT_EQ(Call(u"+47 123#9"), 0);
  EXPECT_EQ(handler.WaitForReport(), "tel:+47%20123%239\n");
  EXPECT_EQ(Log().size(), 2u);
  // Puts the setting back so calls in later tests are not handed on.
  Machine::Device().SetSetting("phone-desktop-handler", "0");
}

}  // namespace
