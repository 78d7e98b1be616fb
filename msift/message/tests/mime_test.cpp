/*
 * Checks the message helpers against fixed tables of inputs and expected outputs: base64 and
 * quoted-printable coding, the KOI8-R to Windows-1251 byte mapping, decoding of encoded header
 * words for a given device code page, the walk that splits a POP3 reply into body text and
 * attachments, and the name tables for MIME types and outgoing charsets. Walk gathers the walk's
 * two callbacks into one ordered list of Item values, so each case compares the whole sequence at
 * once. The last test edits the simulated device's registry to show that the calls without an
 * explicit code page or language read the device's settings.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "msift/message/mime.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace msift::message {
namespace {

namespace text = platform::text;
// Code page numbers as the platform text layer names them; cases pass them as the device's ANSI
// code page, which decides which bytes DecodeHeaderText returns.
constexpr unsigned kUtf8 = text::kCodePageUtf8;
constexpr unsigned kCp1251 = text::kCodePageWindows1251;
constexpr unsigned kCp1252 = text::kCodePageWindows1252;

// Lines joined with CR LF, each line ended by one.
std::string Lines(std::initializer_list<std::string_view> lines) {
  // Every line, the last one too, gets CR LF, so a body built from Lines ends with a line break;
  // the walk keeps that break in single-part bodies.
  std::string out;
  for (auto line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// ---- Transfer codings ----------------------------------------------------------------

struct CodingCase {
  std::string input;
  std::string expected;
};

// Decoding skips characters outside the alphabet and keeps only whole bytes: "QUI" holds 3 × 6 =
// 18 bits, enough for the two bytes "AB", while "Q" holds 6 bits, less than one byte, so it yields
// nothing.
TEST(DecodeBase64, Table) {
  const CodingCase cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"Zm9vYmFy", "foobar"},
      // Line breaks and other characters outside the alphabet are skipped.
      {"Zm9v\r\nYmFy\r\n", "foobar"},
      {"Zm*9v Ym.Fy", "foobar"},
      // Padding ends its own group only; the next group goes on.
      {"QQ==QUJD", "AABC"},
      // '=' in the third position ends the group after one byte, whatever follows in it.
      {"QQ=D", "A"},
      // A last group cut short gives only its whole bytes (no trailing zero bytes).
      {"QUI", "AB"},
      {"QQ", "A"},
      {"Q", ""},
      {"====", ""},
      {std::string("AAEC/w==", 8), std::string("\x00\x01\x02\xff", 4)},
  };
  // The input is streamed into the failure message so that a failing row names itself.
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64(c.input), c.expected) << c.input;
}

// Encoding pads the last group with '=': the single byte "f" becomes two characters plus "==", the
// two bytes "fo" become three characters plus "=".
TEST(EncodeBase64, TableAndRoundTrip) {
  const CodingCase cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      // AUTH PLAIN credentials: NUL, user, NUL, password.
      {std::string("\0tim\0tanstaaftanstaaf", 21), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeBase64(c.input), c.expected);

  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Lengths 0 to 3 cover each remainder modulo 3 and so each padding form; 256 bytes cover every
  // byte value, NUL and 0xFF included.
  for (std::size_t n : {0u, 1u, 2u, 3u, 100u, 256u}) {
    std::string bytes = all.substr(0, n);
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes) << n;
  }
}

// "=XX" with two hex digits of either case becomes that byte and "=" before CR LF is dropped; '_'
// stays as it is here, unlike in Q header words.
TEST(DecodeQuotedPrintable, Table) {
  const CodingCase cases[] = {
      {"plain text", "plain text"},
      {"a=3Db", "a=b"},
      {"Gr=FC=DFe", "Gr\xFC\xDF" "e"},
      {"lower=e9case", "lower\xE9" "case"},
      {"soft=\r\nbreak", "softbreak"},
      {"under_score", "under_score"},
      // A '=' without two hexadecimal digits behind it stays as it is.
      {"end=", "end="},
      {"end=4", "end=4"},
      {"=zz", "=zz"},
      {"=\r", ""},
  };
  for (const auto& c : cases) {
    std::string buffer = c.input;
    // The decoder works inside the string itself; the next checks require the returned length to
    // equal the buffer's new size, so it must shrink the string and not just report a shorter
    // length.
    std::size_t length = DecodeQuotedPrintable(buffer);
    EXPECT_EQ(buffer, c.expected) << c.input;
    EXPECT_EQ(length, buffer.size());
  }
}

// Compares the function with the platform's own charset conversion: each KOI8-R letter byte, 0xA3
// and 0xC0 to 0xFF, must become the Windows-1251 byte that reads as the same wide character.
TEST(Koi8rToWindows1251, EveryLetterIsTheSameLetterInWindows1251) {
  std::vector<unsigned char> letters = {0xA3};
  for (int b = 0xC0; b <= 0xFF; ++b) letters.push_back(static_cast<unsigned char>(b));
  for (unsigned char b : letters) {
    std::string byte(1, static_cast<char>(b));
    std::u16string letter = *text::CharsetToWide(byte, "KOI8-R");
    Koi8rToWindows1251(byte);
    EXPECT_EQ(text::AnsiToWide(byte, kCp1251), letter) << "KOI8-R byte " << int(b);
  }
  // KOI8-R 0xE1 (capital A) and 0xC1 (small a), as the code pages define them.
  std::string pair = "\xE1\xC1";
  // A fixed pair pins two exact byte values, independent of the platform conversion used above.
  Koi8rToWindows1251(pair);
  EXPECT_EQ(pair, "\xC0\xE0");
}

TEST(Koi8rToWindows1251, OtherBytesStay) {
  // ASCII and high bytes outside the letter set checked above must pass through unchanged.
  std::string bytes = "Abc 1\x80\xB3\xBF\xA2";
  std::string before = bytes;
  Koi8rToWindows1251(bytes);
  EXPECT_EQ(bytes, before);
}

// ---- Header words ----------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  std::string value;
  // Whether text behind the last encoded word, such as an address in angle brackets, is kept in
  // the result.
  bool keepTrailing;
  // Code page of the simulated device; decoded words come back as bytes of this code page.
  unsigned ansiCodePage;
  std::string expected;
};

// The table fixes the decoder's edges: only an upper-case B or Q marker is decoded, text before
// the first encoded word is dropped, folded lines that begin with whitespace continue the header,
// bytes of one character split over two B words must come out whole, and the result is empty when
// there is no encoded word, no line end, or a word without its closing "?=" or a known marker.
TEST(DecodeHeaderText, Table) {
  const HeaderCase cases[] = {
      {"koi8-r B word on a Windows-1251 device", "=?koi8-r?B?8NLJ18XU?=\r\n", true, kCp1251,
       "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"koi8-r B word on a UTF-8 device", "=?KOI8-R?B?8NLJ18XU?=\r\n", true, kUtf8, "Привет"},
      {"lower-case b marker is not decoded", "=?koi8-r?b?8NLJ18XU?=\r\n", true, kCp1251, ""},
      {"display name keeps its address", "=?ISO-8859-1?Q?Andr=E9_Dupont?= <andre@example.org>\r\n", true,
       kCp1252, "Andr\xE9 Dupont <andre@example.org>"},
      {"display name keeps its address, UTF-8 device",
       "=?ISO-8859-1?Q?Andr=E9?= <andre@example.org>\r\n", true, kUtf8, "André <andre@example.org>"},
      {"no address without keep-trailing", "=?ISO-8859-1?Q?Andr=E9?= <andre@example.org>\r\n", false, kCp1252,
       "Andr\xE9"},
      {"plain text before the first word is lost", "Re: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=\r\n", false, kUtf8, "Grüße"},
      {"'_' in Q words is a space", "=?us-ascii?Q?Hello_big_world?=\r\n", false, kUtf8, "Hello big world"},
      {"UTF-8 B word", "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4g4oKs?=\r\n", false, kUtf8, "Grüße aus Köln €"},
      {"UTF-8 word on a Windows-1252 device", "=?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4g4oKs?=\r\n", false, kCp1252,
       "Gr\xFC\xDF" "e aus K\xF6ln \x80"},
      {"folded lines continue the header", "=?utf-8?Q?one_?=\r\n =?utf-8?Q?two?=\r\nTo: x\r\n", false, kUtf8,
       "one two"},
      {"a line starting with a letter ends the header", "=?utf-8?Q?one?=\r\nX=?utf-8?Q?two?=\r\n", false, kUtf8,
       "one"},
      {"a character split across two words", "=?utf-8?B?0J/R?= =?utf-8?B?gNC40LLQtdGC?=\r\n", false, kUtf8,
       "Привет"},
      {"words of two charsets", "=?iso-8859-1?Q?caf=E9_?= =?utf-8?Q?caf=C3=A9?=\r\n", false, kUtf8, "café café"},
      {"B word before a Q word on one line", "=?utf-8?B?w6k=?= =?utf-8?Q?=C3=A8?=\r\n", false, kUtf8, "éè"},
      {"unknown charset is taken as ANSI", "=?x-unknown?Q?caf=E9?=\r\n", false, kCp1252, "caf\xE9"},
      {"a charset name iconv must not see is taken as ANSI", "=?utf-8//IGNORE?Q?caf=E9?=\r\n", false, kCp1252,
       "caf\xE9"},
      {"no encoded word", "Plain subject\r\n", true, kUtf8, ""},
      {"no line end", "=?utf-8?Q?cut?=", true, kUtf8, ""},
      {"missing ?= ends the line", "=?utf-8?Q?open <a@b>\r\n", true, kUtf8, ""},
      {"missing marker ends the line", "=?utf-8?X?abc?=\r\n", true, kUtf8, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeHeaderText(c.value, c.keepTrailing, c.ansiCodePage), c.expected) << c.name;
  }
}

// Checks the chain from a UTF-8 Q word to wide text, including the three-byte sequence =E2=82=AC.
TEST(DecodeHeaderText, Utf8SubjectBecomesTheRightWideText) {
  std::string decoded = DecodeHeaderText("=?utf-8?Q?Gr=C3=BC=C3=9Fe_=E2=82=AC?=\r\n", true, kUtf8);
  EXPECT_EQ(text::AnsiToWide(decoded, kUtf8), u"Grüße €");
}

// ---- The walk --------------------------------------------------------------------------

struct Item {
  // One walk result, either a body text or a named attachment; the defaulted == compares all three
  // fields.
  bool isBody = false;
  std::u16string text;  // body text or attachment name
  std::string data;     // attachment data
  bool operator==(const Item&) const = default;
};

// Bodies carry no data, so equality with an expected Body also checks that no bytes came with it.
Item Body(std::u16string text) { return {true, std::move(text), {}}; }
Item Attachment(std::u16string name, std::string data) { return {false, std::move(name), std::move(data)}; }

// Googletest finds this PrintTo by argument-dependent lookup and uses it to print Items in failure
// messages, with the wide text shown as UTF-8.
void PrintTo(const Item& item, std::ostream* os) {
  *os << (item.isBody ? "body " : "attachment ") << '"' << text::WideToUtf8(item.text) << '"';
  if (!item.isBody) *os << " data \"" << item.data << '"';
}

// Runs the walk and records body and attachment callbacks in the order they fire, so the
// expectations also fix the order of parts.
std::vector<Item> Walk(std::string_view message, bool fullMessage, unsigned ansiCodePage) {
  std::vector<Item> items;
  WalkMessage(
      message, fullMessage, [&](std::u16string_view text) { items.push_back(Body(std::u16string(text))); },
      [&](std::u16string_view name, std::string_view data) {
        items.push_back(Attachment(std::u16string(name), std::string(data)));
      },
      ansiCodePage);
  return items;
}

struct WalkCase {
  const char* name;
  std::string message;
  // False for a TOP reply, which may be cut anywhere; the walk then keeps a cut part's data up to
  // the cut instead of dropping the part.
  bool fullMessage;
  unsigned ansiCodePage;
  std::vector<Item> expected;
};

// An attachment of 171 bytes (0 to 170) base64-encoded in lines of 76 characters.
std::string AttachmentBytes() {
  std::string bytes;
  // 171 bytes encode to 228 base64 characters, exactly three lines of 76; two lines hold 152
  // characters, which decode to the 114 bytes the cut-message case expects.
  for (int i = 0; i <= 170; ++i) bytes += static_cast<char>(i);
  return bytes;
}
std::vector<std::string> AttachmentLines() {
  std::string encoded = EncodeBase64(AttachmentBytes());
  std::vector<std::string> lines;
  // The last chunk may be shorter than 76, but 228 is a multiple of 76, so all three lines are
  // full.
  for (std::size_t i = 0; i < encoded.size(); i += 76) lines.push_back(encoded.substr(i, 76));
  return lines;
}

// Builds a multipart/mixed reply with a text part and a JPEG part whose base64 body has its first
// photoLines lines; closed adds the closing boundary. The boundary parameter sits on a folded line
// starting with a tab, so the walk must read across the fold to find it.
std::string MixedWithPhoto(std::size_t photoLines, bool closed) {
  std::string m = Lines({"+OK message follows", "From: a@example.org", "Subject: photo", "MIME-Version: 1.0",
                         "Content-Type: multipart/mixed;", "\tboundary=\"----=_NextPart_000\"", "",
                         "This is a multi-part message in MIME format.", "", "------=_NextPart_000",
                         "Content-Type: text/plain; charset=us-ascii", "", "See the photo.",
                         "------=_NextPart_000", "Content-Type: image/jpeg; name=\"photo.jpg\"",
                         "Content-Transfer-Encoding: base64",
                         "Content-Disposition: attachment; filename=\"photo.jpg\"", ""});
  auto lines = AttachmentLines();
  // A photoLines value above the three available lines is capped.
  for (std::size_t i = 0; i < photoLines && i < lines.size(); ++i) m += lines[i] + "\r\n";
  if (closed) m += Lines({"", "------=_NextPart_000--"});
  // As the channel hands a reply over: its terminator CR LF . CR LF already cut off.
  m.resize(m.size() - 2);
  return m;
}

// Each case fixes one rule of the walk. A single-part body keeps its final CR LF
// ("Hello\r\nWorld\r\n"), while a text part inside a multipart ends before the CR LF that precedes
// the next boundary. An HTML part arrives as an attachment named body.html. A lower-case
// content-type line does not make the message multipart, and a cut message read as full loses the
// cut part entirely.
std::vector<WalkCase> WalkCases() {
  const std::string alternative = Lines({
      "+OK", "From: a@example.org", "Content-Type: multipart/alternative; boundary=\"XYZ\"", "", "--XYZ",
      "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable", "",
      "Gr=C3=BC=C3=9Fe aus K=C3=B6ln", "--XYZ", "Content-Type: text/html; charset=utf-8", "", "<p>Hi</p>",
      "--XYZ--"});
  return {
      {"a message without Content-Type is its body behind the header block",
       Lines({"+OK", "From: a@example.org", "Subject: hi", "", "Hello", "World"}), true, kUtf8,
       {Body(u"Hello\r\nWorld\r\n")}},
      {"multipart/alternative: text part is the body, HTML part is body.html", alternative, true, kUtf8,
       {Body(u"Grüße aus Köln"), Attachment(u"body.html", "<p>Hi</p>")}},
      {"complete message with a base64 attachment", MixedWithPhoto(3, true), true, kUtf8,
       {Body(u"See the photo."), Attachment(u"photo.jpg", AttachmentBytes())}},
      {"fetched with TOP and cut inside the attachment: data up to the cut", MixedWithPhoto(2, false), false,
       kUtf8, {Body(u"See the photo."), Attachment(u"photo.jpg", AttachmentBytes().substr(0, 114))}},
      {"a cut message read as full ends before the cut part", MixedWithPhoto(2, false), true, kUtf8,
       {Body(u"See the photo.")}},
      {"UTF-8 body",
       Lines({"+OK", "Content-Type: text/plain; charset=\"UTF-8\"; format=flowed",
              "Content-Transfer-Encoding: 8bit", "", "Привет, мир"}),
       true, kCp1252, {Body(u"Привет, мир\r\n")}},
      {"ISO-8859-1 body, quoted-printable",
       Lines({"+OK", "Content-Type: text/plain; charset=ISO-8859-1",
              "Content-Transfer-Encoding: quoted-printable", "", "Gr=FC=DFe, sch=F6n=", "er Tag"}),
       true, kUtf8, {Body(u"Grüße, schöner Tag\r\n")}},
      {"ISO-8859-1 body, 8 bit",
       Lines({"+OK", "Content-Type: text/plain; charset=iso-8859-1", "", "caf\xE9"}), true, kUtf8,
       {Body(u"café\r\n")}},
      {"single-part base64 text", Lines({"+OK", "Content-Type: text/plain; charset=utf-8",
                                         "Content-Transfer-Encoding: base64", "", "SGFsbG8gV2VsdCDigJMgc2Now7Zu"}),
       true, kCp1252, {Body(u"Hallo Welt – schön")}},
      {"base64 text part",
       Lines({"+OK", "Content-Type: multipart/mixed; boundary=b1", "", "--b1",
              "Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: base64", "",
              "SGFsbG8gV2VsdCDigJMg", "c2Now7Zu", "--b1--"}),
       true, kUtf8, {Body(u"Hallo Welt – schön")}},
      {"koi8-r body on a Windows-1251 device",
       Lines({"+OK", "Content-Type: text/plain; charset=koi8-r", "", "\xF0\xD2\xC9\xD7\xC5\xD4"}), true,
       kCp1251, {Body(u"Привет\r\n")}},
      {"text without charset is ANSI, not the charset of a later part",
       Lines({"+OK", "Content-Type: multipart/mixed; boundary=b1", "", "--b1", "Content-Type: text/plain", "",
              "caf\xE9", "--b1", "Content-Type: text/html; charset=utf-8", "", "<p/>", "--b1--"}),
       true, kCp1252, {Body(u"café"), Attachment(u"body.html", "<p/>")}},
      {"encoded attachment names, one folded over two lines",
       Lines({"+OK", "Content-Type: multipart/mixed; boundary=\"b1\"", "", "--b1",
              "Content-Type: application/pdf; name=\"=?utf-8?B?0J7RgtGH0ZHRgi5wZGY=?=\"",
              "Content-Disposition: attachment", "", "PDF", "--b1",
              "Content-Type: text/plain; name=\"=?utf-8?B?0J/R?=", " =?utf-8?B?gNC40LLQtdGC?=\"",
              "Content-Disposition: attachment", "", "text", "--b1--"}),
       true, kUtf8, {Attachment(u"Отчёт.pdf", "PDF"), Attachment(u"Привет", "text")}},
      {"quoted-printable attachment keeps its last byte",
       Lines({"+OK", "Content-Type: multipart/mixed; boundary=b1", "", "--b1",
              "Content-Type: text/plain; name=notes.txt", "Content-Disposition: attachment",
              "Content-transfer-encoding: quoted-printable", "", "a=3Db=", "c", "--b1--"}),
       true, kUtf8, {Attachment(u"notes.txt", "a=bc")}},
      {"unquoted boundary followed by a parameter",
       Lines({"+OK", "Content-Type: multipart/mixed; boundary=b1; type=x", "", "--b1",
              "Content-Type: text/plain", "", "one", "--b1--"}),
       true, kUtf8, {Body(u"one")}},
      {"missing boundary ends the walk",
       Lines({"+OK", "Content-Type: multipart/mixed", "", "--b1", "Content-Type: text/plain", "", "one", "--b1--"}),
       true, kUtf8, {}},
      {"header names are case-sensitive: lower-case multipart header is a single part",
       Lines({"+OK", "content-type: multipart/mixed; boundary=b1", "", "--b1"}), true, kUtf8,
       {Body(u"--b1\r\n")}},
      {"no blank line: nothing", "+OK\r\nSubject: x\r\n", true, kUtf8, {}},
      {"an unquoted name ends before the next parameter",
       Lines({"+OK", "Content-Type: multipart/mixed; boundary=b1", "", "--b1",
              "Content-Type: application/pdf; name=a.pdf; x=\"y\"", "", "PDF", "--b1--"}),
       true, kUtf8, {Attachment(u"a.pdf", "PDF")}},
      {"a quoted name without its closing quote ends with its line",
       Lines({"+OK", "Content-Type: multipart/mixed; boundary=b1", "", "--b1",
              "Content-Type: application/pdf; name=\"a.pdf",
              "Content-Disposition: attachment; filename=\"b.pdf\"", "", "PDF", "--b1--"}),
       true, kUtf8, {Attachment(u"a.pdf", "PDF")}},
      {"the epilogue of a message fetched with TOP is not a part",
       "+OK\r\nContent-Type: multipart/mixed; boundary=b1\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\n"
       "one\r\n--b1--\r\nlist footer\r\n\r\nunsubscribe: https://lists.example.org",
       false, kUtf8, {Body(u"one")}},
      {"a part without blank line ends the walk",
       Lines({"+OK", "Content-Type: multipart/mixed; boundary=b1", "", "--b1", "Content-Type: text/plain"}), false,
       kUtf8, {}},
  };
}

// ElementsAreArray compares sizes and each Item in order; an empty expected list means the
// callbacks must never fire.
TEST(WalkMessage, Table) {
  for (const auto& c : WalkCases()) {
    EXPECT_THAT(Walk(c.message, c.fullMessage, c.ansiCodePage), ::testing::ElementsAreArray(c.expected)) << c.name;
  }
}

// ---- Tables of names -------------------------------------------------------------------

TEST(MimeTypeForFile, Table) {
  // The cases pin the lookup's limits: case-sensitive extensions, the text after the first dot
  // rather than the last, a trailing dot giving the default type, and nothing returned only for a
  // name without any dot.
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"photo.jpg", "image/jpeg"},
      {"photo.JPG", "application/octet-stream"},
      {"report.final.pdf", "application/octet-stream"},
      {"report.pdf", "application/pdf"},
      {"drawing.eps", "application/postscript"},
      {"a.ai", "application/postscript"},
      {"page.html", "text/html"},
      {"model.step", "application/STEP"},
      {"archive.zip", "application/zip"},
      {"sheet.xls", "application/vnd.ms-excel"},
      {"notes.txt", "text/plain"},
      {"x.t", "application/x-troff"},
      {"file.", "application/octet-stream"},
      {"README", std::nullopt},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(MimeTypeForFile(name), type) << name;
}

TEST(OutgoingCharsetName, Table) {
  // At least one identifier for each charset branch, plus two unlisted identifiers that must fall
  // back to us-ascii.
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {1025, "Windows-1256"}, {1049, "Windows-1251"}, {2074, "Windows-1251"}, {1031, "Windows-1252"},
      {4108, "Windows-1252"}, {1028, "big5"},         {1052, "Windows-1250"}, {1032, "Windows-1253"},
      {1037, "Windows-1255"}, {1041, "shift jis"},    {1042, "euc-kr"},       {1044, "ISO-8859-1"},
      {1050, "ISO-8859-2"},   {1054, "Windows-874"},  {1055, "Windows-1254"}, {2052, "gb2312"},
      {1033, "us-ascii"},     {0, "us-ascii"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(OutgoingCharsetName(id), name) << id;
}

// ---- The device's settings -------------------------------------------------------------

TEST(DeviceSettings, CodePageAndLanguageComeFromTheDevice) {
  using platform::registry::Root;
  // The simulated device whose registry the argument-less calls read; the values set below change
  // what later calls in this test return.
  auto& device = platform::machine::Machine::Device();
  const std::string koi8 = Lines({"+OK", "Content-Type: text/plain; charset=koi8-r", "", "\xF0\xD2\xC9\xD7\xC5\xD4"});
  std::u16string body;
  // Clears the collected body first, so each call checks only its own walk; attachments are
  // ignored.
  auto walk = [&] {
    body.clear();
    WalkMessage(koi8, true, [&](std::u16string_view t) { body += t; }, [](std::u16string_view, std::string_view) {});
  };

  // The default device: UTF-8 and US English.
  walk();
  // The body is handed over as wide text, so it reads the same under either device code page; only
  // the header decoder's byte output depends on the code page.
  EXPECT_EQ(body, u"Привет\r\n");
  // Without a code page argument the header decoder uses the device's ANSI code page, UTF-8 here,
  // so the result is UTF-8 bytes.
  EXPECT_EQ(DecodeHeaderText("=?koi8-r?B?8NLJ18XU?=\r\n", false), "Привет");
  // Without an argument the charset follows the device's default language, which maps to no listed
  // charset by default.
  EXPECT_EQ(OutgoingCharsetName(), "us-ascii");

  // Writing the ANSI code page and default language into the device registry switches what the
  // argument-less calls use.
  device.Registry().SetValue(Root::LocalMachine, u"System\\CurrentControlSet\\Control\\Nls\\CodePage",
                             platform::registry::WideString(u"ACP", u"1251"));
  device.Registry().SetValue(Root::LocalMachine, u"System\\CurrentControlSet\\Control\\Nls\\Language",
                             platform::registry::WideString(u"Default", u"0419"));
  walk();
  EXPECT_EQ(body, u"Привет\r\n");
  // The same input now comes back as Windows-1251 bytes instead of UTF-8.
  EXPECT_EQ(DecodeHeaderText("=?koi8-r?B?8NLJ18XU?=\r\n", false), "\xCF\xF0\xE8\xE2\xE5\xF2");
  // The new default language resolves through the same table that OutgoingCharsetName(id) uses.
  EXPECT_EQ(OutgoingCharsetName(), "Windows-1251");
}

}  // namespace
}  // namespace msift::message
