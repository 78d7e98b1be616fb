// The vCard reader: the three versions with their line folding, encodings and charsets, the
// fields a contact finder reads, and cards that cannot be read among good ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/contacts/vcard.h"
#include "platform/text/text.h"

using namespace platform::contacts;

namespace {

// The fallback code page for every read here; it is consulted only for a 2.1 value without a
// charset whose bytes are not valid UTF-8.
constexpr unsigned kUtf8 = 65001;

// Expects exactly one readable card. On a wrong count or an unreadable card the test fails,
// showing the card's error, and an empty VCard comes back so the caller's field checks still run.
VCard ReadOne(const std::string& text, unsigned codePage = kUtf8) {
  std::vector<VCardEntry> entries = ReadVCards(text, codePage);
  EXPECT_EQ(entries.size(), 1u);
  if (entries.empty()) return {};
  EXPECT_TRUE(entries[0].card.has_value()) << entries[0].error;
  return entries[0].card.value_or(VCard{});
}

// The reader's fields are UTF-16; this converts them so they compare with the UTF-8 literals.
std::string U8(const std::u16string& s) { return platform::text::WideToUtf8(s); }

struct FieldCase {
  const char* what;
  std::string text;
  const char* fileAs;
  const char* home;
  const char* mobile;
  const char* work;
  const char* email;
};

TEST(VCard, ReadsTheFieldsOfEachVersion) {
  // The cases cover each way of typing a TEL: 3.0's list HOME,VOICE, 4.0's quoted "cell,voice"
  // with tel: prefixes, and 2.1's bare words, where HOME;FAX is skipped and the item1. group is
  // stripped. An untyped number becomes the mobile one, the second EMAIL never replaces the first,
  // and ORG keeps only its first component.
  const FieldCase cases[] = {
      {"3.0 with types in TYPE lists",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;John;;;\r\nFN:John Smith\r\n"
       "TEL;TYPE=HOME,VOICE:+44 20 7946 0000\r\nTEL;TYPE=CELL:07700 900123\r\nTEL;TYPE=WORK:0161 496 0000\r\n"
       "EMAIL;TYPE=INTERNET:john@example.org\r\nEMAIL:second@example.org\r\nEND:VCARD\r\n",
       "Smith, John", "+44 20 7946 0000", "07700 900123", "0161 496 0000", "john@example.org"},
      {"4.0 with quoted type lists and tel: URIs",
       "BEGIN:VCARD\nVERSION:4.0\nFN:Anna Johnson\nN:Johnson;Anna;;;\n"
       "TEL;VALUE=uri;TYPE=\"cell,voice\":tel:+1-555-0100\nTEL;TYPE=home;PREF=1:tel:+1-555-0199\n"
       "EMAIL;TYPE=work:anna@example.com\nEND:VCARD\n",
       "Johnson, Anna", "+1-555-0199", "+1-555-0100", "", "anna@example.com"},
      {"2.1 with bare parameters, a group and a fax that is no home number",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Bell;Alexander\r\nTEL;HOME;FAX:111\r\nTEL;HOME;VOICE:222\r\n"
       "item1.TEL;CELL:333\r\nEMAIL;INTERNET:alex@example.net\r\nEND:VCARD\r\n",
       "Bell, Alexander", "222", "333", "", "alex@example.net"},
      {"only a formatted name; an untyped number is the mobile one",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A. Bell\r\nTEL:555 1234\r\nEND:VCARD\r\n", "A. Bell", "", "555 1234", "",
       ""},
      {"only an organisation", "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Example Ltd;Sales\r\nEND:VCARD\r\n", "Example Ltd", "",
       "", "", ""},
      {"a given name alone", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;Cher;;;\r\nFN:Cher\r\nEND:VCARD\r\n", "Cher", "", "", "",
       ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    VCard card = ReadOne(c.text);
    EXPECT_EQ(U8(card.FileAs()), c.fileAs);
    EXPECT_EQ(U8(card.homePhone), c.home);
    EXPECT_EQ(U8(card.mobilePhone), c.mobile);
    EXPECT_EQ(U8(card.businessPhone), c.work);
    EXPECT_EQ(U8(card.email), c.email);
  }
}

// The 3.0 N is folded twice, after a space and after a tab, and each join drops that one blank.
// The FN's escapes become a comma, a semicolon and a newline.
TEST(VCard, UnfoldsLinesAndUndoesEscapes) {
  // 3.0 and 4.0 drop the one blank that continues a line; 2.1 keeps it.
  VCard v3 = ReadOne(
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Sm\r\n ith;Jo\r\n\thn\r\nFN:Smith\\, John \\; Co\\nLine\r\nEND:VCARD\r\n");
  EXPECT_EQ(U8(v3.familyName), "Smith");
  EXPECT_EQ(U8(v3.givenName), "John");
  EXPECT_EQ(U8(v3.formattedName), "Smith, John ; Co\nLine");
  // 2.1 keeps the continuation's blank, so "Mary" and " Ann" join with their space; the escaped
  // ';' in N stays inside the family name instead of splitting it.
  VCard v21 = ReadOne("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Mary\r\n Ann\r\nN:O\\;Neil;Mary\r\nEND:VCARD\r\n");
  EXPECT_EQ(U8(v21.formattedName), "Mary Ann");
  EXPECT_EQ(U8(v21.familyName), "O;Neil");
}

TEST(VCard, Decodes21QuotedPrintableWithSoftBreaksAndCharsets) {
  // Both values end a line with a soft break: the N's next line is joined before decoding, and the
  // FN's break is followed by an empty line, which is joined away. The decoded bytes then go
  // through each property's CHARSET.
  VCard latin = ReadOne(
      "BEGIN:VCARD\r\nVERSION:2.1\r\n"
      "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n"
      "=FCrgen\r\n"
      "FN;CHARSET=UTF-8;QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller=\r\n"
      "\r\nEND:VCARD\r\n");
  EXPECT_EQ(U8(latin.familyName), "Müller");
  EXPECT_EQ(U8(latin.givenName), "Jürgen");
  EXPECT_EQ(U8(latin.formattedName), "Jürgen Müller");
  // Raw bytes with only a CHARSET; FileAs joins the family and given names with a comma.
  VCard cyrillic = ReadOne("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=WINDOWS-1251:\xC8\xE2\xE0\xED\xEE\xE2;\xC8\xE2\xE0\xED\r\nEND:VCARD\r\n");
  EXPECT_EQ(U8(cyrillic.FileAs()), "Иванов, Иван");
  // 2.1 without a charset: UTF-8 when the bytes are UTF-8, else the device's code page.
  EXPECT_EQ(U8(ReadOne("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Zo\xC3\xAB\r\nEND:VCARD\r\n", 1252).formattedName), "Zoë");
  // A lone \xEB is not valid UTF-8, so with no charset this 2.1 value goes through the fallback
  // code page 1252, while the bytes above are read as UTF-8.
  EXPECT_EQ(U8(ReadOne("BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Zo\xEB\r\nEND:VCARD\r\n", 1252).formattedName), "Zoë");
}

// The PHOTO's base64 runs over two lines without ':' until the empty line ends the run, so
// TEL;CELL starts a new property. PHOTO is never decoded; only FN's base64 is.
TEST(VCard, Skips21Base64ValuesThatRunOverBareLines) {
  VCard card = ReadOne(
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nPHOTO;JPEG;ENCODING=BASE64:/9j/4AAQSkZJRgABAQEASABIAAD\r\n"
      "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\nAAAA\r\n\r\nTEL;CELL:0123\r\n"
      "FN;ENCODING=BASE64:SmFuZSBEb2U=\r\nEND:VCARD\r\n");
  EXPECT_EQ(U8(card.mobilePhone), "0123");
  EXPECT_EQ(U8(card.formattedName), "Jane Doe");
}

// The helper's card follows an AGENT with an empty value, so none of its lines reach the owner's
// body and its N cannot replace the owner's; the TEL after the embedded END still belongs to the
// owner.
TEST(VCard, AnAgentsEmbeddedCardBelongsToItsOwner) {
  std::vector<VCardEntry> entries = ReadVCards(
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Boss;Big\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nN:Helper;Little\r\n"
      "END:VCARD\r\nTEL;WORK:42\r\nEND:VCARD\r\n",
      kUtf8);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].card);
  EXPECT_EQ(U8(entries[0].card->FileAs()), "Boss, Big");
  EXPECT_EQ(U8(entries[0].card->businessPhone), "42");
}

TEST(VCard, ABrokenCardIsReportedAndTheOthersAreKept) {
  const std::string good1 = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:First\r\nEND:VCARD\r\n";
  const std::string cutShort = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No end\r\n";
  const std::string good2 = "begin:vcard\r\nversion:3.0\r\nfn:Second\r\nend:vcard\r\n";
  const std::string text = "junk before\r\n" + good1 + cutShort + good2;
  std::vector<VCardEntry> entries = ReadVCards(text, kUtf8);
  ASSERT_EQ(entries.size(), 3u);
  ASSERT_TRUE(entries[0].card);
  EXPECT_EQ(U8(entries[0].card->formattedName), "First");
  EXPECT_EQ(entries[0].line, 2u);
  EXPECT_EQ(text.substr(entries[0].begin, entries[0].end - entries[0].begin), good1);
  EXPECT_FALSE(entries[1].card);
  EXPECT_EQ(entries[1].error, "line 9: BEGIN:VCARD before the END:VCARD of the card of line 6");
  // An unclosed card's span ends where the BEGIN that cut it short starts.
  EXPECT_EQ(text.substr(entries[1].begin, entries[1].end - entries[1].begin), cutShort);
  ASSERT_TRUE(entries[2].card);
  EXPECT_EQ(U8(entries[2].card->formattedName), "Second");
}

// Every bad card yields one entry with no card and an error naming the physical line. "a=G1" fails
// on a non-hex digit, "a=4" on an escape cut short at the end, "@@@@" on characters outside
// base64, and x-zip is reported upper-cased.
TEST(VCard, SaysWhyACardCannotBeRead) {
  struct Bad {
    std::string text;
    const char* error;
  } cases[] = {
      {"BEGIN:VCARD\nVERSION:3.0\nFN:Open", "line 1: the card has no END:VCARD"},
      {"BEGIN:VCARD\nVERSION:3.0\nFN Missing colon\nEND:VCARD\n", "line 3: the property has no ':'"},
      {"BEGIN:VCARD\nVERSION:3.0\n:value\nEND:VCARD\n", "line 3: a property without a name"},
      {"BEGIN:VCARD\nVERSION:5.0\nFN:x\nEND:VCARD\n", "line 2: vCard version '5.0' is not supported"},
      {"BEGIN:VCARD\nVERSION:2.1\nFN;CHARSET=X-NONE:x\nEND:VCARD\n",
       "line 3: the charset 'X-NONE' of FN is not known"},
      {"BEGIN:VCARD\nVERSION:2.1\nFN;QUOTED-PRINTABLE:a=G1\nEND:VCARD\n",
       "line 3: the quoted-printable value of FN does not decode"},
      {"BEGIN:VCARD\nVERSION:2.1\nFN;QUOTED-PRINTABLE:a=4\nEND:VCARD\n",
       "line 3: the quoted-printable value of FN does not decode"},
      {"BEGIN:VCARD\nVERSION:3.0\nFN;ENCODING=b:@@@@\nEND:VCARD\n", "line 3: the base64 value of FN does not decode"},
      {"BEGIN:VCARD\nVERSION:3.0\nFN;ENCODING=x-zip:abc\nEND:VCARD\n", "line 3: the encoding 'X-ZIP' of FN is not known"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<VCardEntry> entries = ReadVCards(c.text, kUtf8);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].card);
    EXPECT_EQ(entries[0].error, c.error);
  }
  // Properties the finder does not read are not decoded, so their values cannot spoil a card.
  EXPECT_EQ(U8(ReadOne("BEGIN:VCARD\nVERSION:2.1\nNOTE;QUOTED-PRINTABLE:=ZZ\nFN:Kept\nEND:VCARD\n").formattedName),
            "Kept");
}

}  // namespace
