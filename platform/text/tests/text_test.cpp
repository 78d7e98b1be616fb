/*
 * Checks the text conversions by example: code-page round trips through UTF-16, replacement of
 * input that does not convert, Unicode case mapping, the UTF-16LE byte layout and hex formatting.
 * Most tables are checked in both directions, since those conversions must undo each other
 * exactly.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "platform/text/hex.h"
#include "platform/text/utf16le.h"

using namespace platform::text;

namespace {

struct AnsiCase {
  unsigned codePage;
  std::string bytes;
  std::u16string wide;
};

TEST(Text, AnsiRoundTripsThroughUtf16) {
  // Each case must convert exactly both ways, so only bytes that are valid in their code page
  // belong here; 20866 is mapped to KOI8-R by CodePageCharset.
  const AnsiCase cases[] = {
      {kCodePageUtf8, "plain", u"plain"},
      {kCodePageUtf8, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", u"Grüße €"},
      {kCodePageUtf8, "\xF0\x9F\x98\x80", u"\U0001F600"},  // outside the basic plane: a surrogate pair
      {kCodePageWindows1252, "caf\xE9 \x80", u"café €"},
      {kCodePageWindows1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
      {20866, "\xF0\xD2\xC9\xD7\xC5\xD4", u"Привет"},
      {kCodePageUtf8, std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // NULs are text too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    EXPECT_EQ(AnsiToWide(c.bytes, c.codePage), c.wide);
    EXPECT_EQ(WideToAnsi(c.wide, c.codePage), c.bytes);
  }
}

TEST(Text, BadBytesBecomeReplacementCharactersWithoutCuttingTheString) {
  // A stray continuation byte, an over-long form and a sequence cut at the end.
  EXPECT_EQ(AnsiToWide("a\x80" "b", kCodePageUtf8), u"a\uFFFDb");
  // Two replacements: Convert skips one byte per bad unit, and AF on its own is again a stray
  // continuation byte.
  EXPECT_EQ(AnsiToWide("x\xC0\xAFy", kCodePageUtf8), u"x\uFFFD\uFFFDy");
  // The cut sequence ends in one replacement per skipped byte, so only the kept prefix and the
  // last unit are checked.
  EXPECT_EQ(AnsiToWide("end\xE2\x82", kCodePageUtf8).substr(0, 3), u"end");
  EXPECT_EQ(AnsiToWide("end\xE2\x82", kCodePageUtf8).back(), kReplacementChar);
  // 0x81 is unassigned in Windows-1252.
  EXPECT_EQ(AnsiToWide("a\x81z", kCodePageWindows1252), u"a\uFFFDz");
}

TEST(Text, CharactersTheCodePageCannotHoldBecomeQuestionMarks) {
  // Each UTF-16 unit that does not convert becomes one '?', since FromWide skips two bytes per
  // failure.
  EXPECT_EQ(WideToAnsi(u"Ωmega", kCodePageWindows1252), "?mega");
  EXPECT_EQ(WideToAnsi(u"日本", kCodePageWindows1251), "??");
  // A lone surrogate is not text in any code page.
  EXPECT_EQ(WideToAnsi(std::u16string(u"a") + char16_t(0xD800) + u"b", kCodePageUtf8), "a?b");
}

TEST(Text, UnknownCodePageIsTreatedAsUtf8AndUnknownCharsetIsReported) {
  EXPECT_FALSE(IsKnownCodePage(12345));
  // 12345 has no charset in CodePageCharset, yet AnsiToWide falls back to UTF-8; CharsetToWide
  // instead gives no value for a name iconv cannot open.
  EXPECT_EQ(AnsiToWide("\xC3\xA9", 12345), u"é");
  EXPECT_FALSE(CharsetToWide("abc", "x-no-such-charset").has_value());
  EXPECT_EQ(CharsetToWide("\xE9t\xE9", "iso-8859-1").value(), u"été");
  EXPECT_EQ(WideToCharset(u"été", "ISO-8859-1").value(), "\xE9t\xE9");
}

TEST(Text, LowerAndUpperCaseFollowUnicode) {
  // Each pair is checked in both directions, and ToLower maps one unit at a time with no context,
  // so every Σ lowers to σ.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"ABC XYZ 123", u"abc xyz 123"},
      {u"ÀÉÎÕÜ", u"àéîõü"},
      {u"ПРИВЕТ", u"привет"},
      {u"ΣΑΣ", u"σασ"},
  };
  for (const auto& [upper, lower] : cases) {
    EXPECT_EQ(ToLower(upper), lower);
    EXPECT_EQ(ToUpper(lower), upper);
  }
  // A lone high surrogate comes back unchanged, as the whole D800–DFFF range is left alone.
  EXPECT_EQ(ToLower(char16_t(0xD83D)), char16_t(0xD83D));
  EXPECT_TRUE(EqualsIgnoreCase(u"Program Files", u"PROGRAM files"));
  EXPECT_TRUE(EqualsIgnoreCase(u"Мои", u"МОИ"));
  EXPECT_FALSE(EqualsIgnoreCase(u"abc", u"abd"));
  // Different lengths compare unequal before any letter is looked at.
  EXPECT_FALSE(EqualsIgnoreCase(u"abc", u"abcd"));
}

TEST(Text, Utf16LeKeepsEveryCodeUnitLowByteFirst) {
  // Each UTF-16 unit becomes its low byte, then its high byte; U+1F600 stays the two units D83D
  // and DE00.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"", ""},
      {u"A", std::string("A\0", 2)},
      {u"\u00E9\u20AC", std::string("\xE9\x00\xAC\x20", 4)},
      {u"\U0001F600", std::string("\x3D\xD8\x00\xDE", 4)},  // a surrogate pair stays two units
      {std::u16string(u"a\0b", 3), std::string("a\0\0\0b\0", 6)},  // NULs are kept
      {u"\uFFFF", "\xFF\xFF"},
  };
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(ToUtf16Le(text), bytes);
    EXPECT_EQ(FromUtf16Le(bytes), text);
    // The leading 0x7F shows AppendUtf16Le adds after existing content instead of overwriting it.
    std::vector<std::uint8_t> vec{0x7F};
    AppendUtf16Le(vec, text);
    ASSERT_EQ(vec.size(), bytes.size() + 1);
    EXPECT_EQ(FromUtf16Le(std::span(vec).subspan(1)), text);
  }
  std::string appended = "x";
  AppendUtf16Le(appended, u"yz");
  EXPECT_EQ(appended, std::string("xy\0z\0", 5));
}

TEST(Text, Utf16LeDecodingIgnoresAnOddLastByte) {
  // An odd byte count drops the final byte: three bytes decode as one unit, one byte as none.
  EXPECT_EQ(FromUtf16Le(std::string_view("a\0b", 3)), u"a");
  EXPECT_EQ(FromUtf16Le(std::string_view("\x01", 1)), u"");
}

TEST(Text, HexFormatsBytesAndNumbers) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(HexBytes(bytes), "000fa5ff");
  EXPECT_EQ(HexBytes(bytes, true, ':'), "00:0F:A5:FF");
  EXPECT_EQ(HexBytes(std::string_view("\x01\x80", 2), false, ','), "01,80");
  EXPECT_EQ(HexBytes(std::string_view()), "");
  // Each tuple is number, minDigits, expected text; a minDigits of 0 still gives one digit, and a
  // number wider than minDigits is never cut.
  const std::tuple<std::uint64_t, int, std::string> numbers[] = {
      {0, 1, "0"}, {0, 0, "0"}, {0xAB, 1, "ab"}, {7, 8, "00000007"}, {0x12345678, 2, "12345678"},
      {0xFFFFFFFFFFFFFFFFull, 1, "ffffffffffffffff"},
  };
  for (const auto& [number, digits, hex] : numbers) EXPECT_EQ(HexNumber(number, digits), hex);
  EXPECT_EQ(HexNumber(0x8004010F, 8, true), "8004010F");
  EXPECT_EQ(HexNumber(0xAB, 4, true), "00AB");
}

}  // namespace
