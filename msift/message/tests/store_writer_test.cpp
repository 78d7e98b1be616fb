/*
 * Tests the writer that puts a POP3-retrieved message into a named MAPI store. It checks the Date
 * header parser against a table of good and broken dates, whole messages stored through
 * StoreRetrievedMessage and read back from the store's Inbox, and AddAttachment with a refused
 * size. Messages are read back through the helpers, which log on anew and open the store by its
 * display name, then read properties, recipients, the body stream and attachments. Each fixture
 * test first sets the device's ANSI code page to UTF-8 and writes only into stores under new
 * numbered names, so tests in one process do not see each other's messages.
 */
#include "msift/message/store_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msift/message/mime.h"
#include "platform/fs/filetime.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace msift::message {
namespace {

namespace mapi = platform::mapi;
namespace text = platform::text;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Ends every line with CR LF, the last one included, so {"a", ""} gives "a\r\n\r\n", the blank
// line that closes a header block.
std::string CrLf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

// A reply as the POP3 channel hands it over: the terminator CR LF . CR LF is cut off, so the
// last line has no line end.
std::string AsReceived(std::string text) {
  // Only one trailing CR LF is removed; a text that does not end in CR LF comes back unchanged.
  if (text.ends_with("\r\n")) text.resize(text.size() - 2);
  return text;
}

// "YYYY-MM-DD hh:mm:ss" of a FILETIME in UTC.
std::string Utc(platform::fs::FileTime time) {
  auto st = platform::fs::FileTimeToSystemTime(time);
  // The conversion gives nothing for a FILETIME it cannot express, and "invalid" then matches no
  // expected value in the table.
  if (!st) return "invalid";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", st->year, st->month, st->day, st->hour,
                st->minute, st->second);
  return buffer;
}

TEST(ParseDateHeader, Table) {
  struct Case {
    const char* date;
    const char* utc;  // null: no delivery time
  };
  // Offsets west are added: with -0045, 10:00 local is 10:45 UTC, and with -1200, 30 Apr 23:59:59
  // becomes 1 May 11:59:59. Month names match as written, so "nov" falls to December like "Foo".
  // The 1601 case would land at 1600-12-31 23:30 UTC, before the first instant a FILETIME holds,
  // and the two-digit year "94" is refused, not widened.
  const Case cases[] = {
      {"Tue, 15 Nov 1994 08:12:31 +0300", "1994-11-15 05:12:31"},
      // Three hours east of UTC at 01:30 is 22:30 UTC of the day before, here across the year end.
      {"Sat, 01 Jan 2000 01:30:00 +0300", "1999-12-31 22:30:00"},
      {"Fri, 31 Dec 1999 22:00:00 -0300", "2000-01-01 01:00:00"},
      {"Wed, 1 Mar 2000 00:30:00 +0100", "2000-02-29 23:30:00"},
      {"Thu, 1 Mar 2001 00:30:00 +0100", "2001-02-28 23:30:00"},
      {"30 Apr 2021 23:59:59 -1200", "2021-05-01 11:59:59"},
      {"Mon, 3 Feb 2020 10:00:00 +0530", "2020-02-03 04:30:00"},
      {"Mon, 3 Feb 2020 10:00:00 -0045", "2020-02-03 10:45:00"},
      // Every month name, and what is no month name counts as December.
      {"1 Jan 2020 00:00:00 +0000", "2020-01-01 00:00:00"},
      {"1 Jun 2020 00:00:00 +0000", "2020-06-01 00:00:00"},
      {"1 Nov 2020 00:00:00 +0000", "2020-11-01 00:00:00"},
      {"1 Dec 2020 00:00:00 +0000", "2020-12-01 00:00:00"},
      {"1 Foo 2020 00:00:00 +0000", "2020-12-01 00:00:00"},
      {"1 nov 2020 00:00:00 +0000", "2020-12-01 00:00:00"},
      // A zone in letters, or none, and no seconds: UTC, 0 seconds.
      {"Mon, 3 Dec 2020 10:00:00 GMT", "2020-12-03 10:00:00"},
      {"Mon, 3 Dec 2020 10:00", "2020-12-03 10:00:00"},
      {"Mon, 3 Dec 2020 10:07:09", "2020-12-03 10:07:09"},
      // Broken dates give no time.
      {"", nullptr},
      {"no digits at all", nullptr},
      {"Tue, 15", nullptr},
      {"Tue, 15 Nov", nullptr},
      {"Tue, 15 Nov 1994", nullptr},
      {"Tue, 15 Nov 1994 08", nullptr},
      {"Tue, 15 Nov 94 08:12:31 +0300", nullptr},
      {"31 Apr 2021 10:00:00 +0000", nullptr},
      {"29 Feb 2001 10:00:00 +0000", nullptr},
      {"Tue, 15 Nov 1994 25:00:00 +0000", nullptr},
      {"123 Nov 1994 08:12:31 +0000", nullptr},
      {"1 Jan 1601 00:30:00 +0100", nullptr},
      {"2025-01-01T10:00:00Z", nullptr},
  };
  for (const auto& c : cases) {
    auto time = ParseDateHeader(c.date);
    if (c.utc) {
      ASSERT_TRUE(time.has_value()) << c.date;
      EXPECT_EQ(Utc(*time), c.utc) << c.date;
    } else {
      // gtest builds the text after << only when the expectation fails, that is when a time did
      // come back, so *time is read only when it holds a value.
      EXPECT_FALSE(time.has_value()) << c.date << " gave " << Utc(*time);
    }
  }
}

// The messages of a store's Inbox, opened.
std::vector<std::unique_ptr<mapi::Message>> InboxMessages(std::u16string_view storeName) {
  // Uses EXPECT and not ASSERT because gtest's fatal assertions compile only in functions
  // returning void. A store name that matches no row leaves the vector empty.
  std::vector<std::unique_ptr<mapi::Message>> messages;
  std::unique_ptr<mapi::Session> session;
  EXPECT_EQ(mapi::MAPILogonEx(session), mapi::S_OK);
  std::unique_ptr<mapi::Table> stores;
  EXPECT_EQ(session->GetMsgStoresTable(0, stores), mapi::S_OK);
  mapi::SRowSet rows;
  // At most 100 stores are read; cell 0 of a row is compared as the display name, and cell 1 is
  // the entry id that opens the store.
  EXPECT_EQ(stores->QueryRows(100, 0, rows), mapi::S_OK);
  for (const auto& row : rows) {
    if (*row[0].Unicode() != storeName) continue;
    std::unique_ptr<mapi::MsgStore> store;
    EXPECT_EQ(session->OpenMsgStore(*row[1].Bin(), 0, store), mapi::S_OK);
    mapi::EntryId inboxId;
    // An empty message class asks for the default receive folder, the Inbox these tests read.
    EXPECT_EQ(store->GetReceiveFolder(u"", 0, inboxId), mapi::S_OK);
    std::unique_ptr<mapi::Folder> inbox;
    EXPECT_EQ(store->OpenEntry(inboxId, 0, inbox), mapi::S_OK);
    std::unique_ptr<mapi::Table> contents;
    EXPECT_EQ(inbox->GetContentsTable(0, contents), mapi::S_OK);
    mapi::SRowSet ids;
    // At most 1000 messages are read; each row's PR_ENTRYID opens its message through the store.
    EXPECT_EQ(contents->QueryRows(1000, 0, ids), mapi::S_OK);
    for (const auto& id : ids) {
      std::unique_ptr<mapi::Message> message;
      EXPECT_EQ(store->OpenEntry(*mapi::FindProp(id, mapi::PR_ENTRYID)->Bin(), 0, message), mapi::S_OK);
      messages.push_back(std::move(message));
    }
  }
  return messages;
}

std::string ReadAll(mapi::Stream& stream) {
  std::string bytes;
  char buffer[65536];
  // Reads 64 KiB at a time until Read fails or reports zero bytes, so an 8 MiB attachment takes
  // more than 128 reads.
  std::uint32_t read = 0;
  while (stream.Read(buffer, sizeof buffer, &read) == mapi::S_OK && read > 0) bytes.append(buffer, read);
  return bytes;
}

std::u16string BodyOf(mapi::Message& message) {
  std::unique_ptr<mapi::Stream> stream;
  // The body is opened as a stream rather than read with GetProps, so a body of any length comes
  // back whole.
  EXPECT_EQ(message.OpenProperty(mapi::PR_BODY, 0, stream), mapi::S_OK);
  std::string bytes = ReadAll(*stream);
  // The stream holds UTF-16LE bytes; a terminating null stored with the body stays as the last
  // character, and the expectations below include it.
  return platform::text::FromUtf16Le(bytes);
}

// size is the attachment table's PR_ATTACH_SIZE and data the streamed PR_ATTACH_DATA_BIN, kept
// apart so a test can check that the two agree.
struct StoredAttachment {
  std::u16string name;
  std::uint32_t size;
  std::string data;
};

std::vector<StoredAttachment> AttachmentsOf(mapi::Message& message) {
  std::unique_ptr<mapi::Table> table;
  EXPECT_EQ(message.GetAttachmentTable(0, table), mapi::S_OK);
  mapi::SRowSet rows;
  EXPECT_EQ(table->QueryRows(100, 0, rows), mapi::S_OK);
  std::vector<StoredAttachment> out;
  for (const auto& row : rows) {
    std::unique_ptr<mapi::Attach> attach;
    // PR_ATTACH_NUM from the table row is the number OpenAttach takes. Name and size come from the
    // same row, so the vector follows the table's row order.
    EXPECT_EQ(message.OpenAttach(*mapi::FindProp(row, mapi::PR_ATTACH_NUM)->Long(), 0, attach), mapi::S_OK);
    std::unique_ptr<mapi::Stream> stream;
    EXPECT_EQ(attach->OpenProperty(mapi::PR_ATTACH_DATA_BIN, 0, stream), mapi::S_OK);
    out.push_back({*mapi::FindProp(row, mapi::PR_ATTACH_FILENAME)->Unicode(),
                   *mapi::FindProp(row, mapi::PR_ATTACH_SIZE)->Long(), ReadAll(*stream)});
  }
  return out;
}

// Both writer callbacks append to one log in call order: a log line as UTF-8, and a message box as
// "box <caption>: <text>". An empty log means the writer reported nothing.
struct Recorder {
  std::vector<std::string> log;
  WriterOutput output{[this](std::u16string_view line) { log.push_back(text::WideToUtf8(line)); },
                      [this](std::u16string_view text, std::u16string_view caption) {
                        log.push_back("box " + text::WideToUtf8(caption) + ": " + text::WideToUtf8(text));
                      }};
};

// The header list entry the POP3 session makes of a message's headers.
HeaderEntry EntryOf(const std::string& from, const std::string& to, const std::string& subject,
                    const std::string& date, int number) {
  // DecodeHeaderText gets the value with a CR LF end; an empty result falls back to the raw text,
  // so a plain "a@b" stays "a@b". The date is kept undecoded.
  auto decoded = [](const std::string& raw) {
    std::string d = DecodeHeaderText(raw + "\r\n", true);
    return d.empty() ? raw : d;
  };
  HeaderEntry entry;
  entry.from = decoded(from);
  entry.to = decoded(to);
  entry.subject = decoded(subject);
  entry.date = date;
  entry.number = number;
  return entry;
}

// Each test writes into stores of its own on a UTF-8 device, so the tests of this program can
// run in one process too.
class StoreRetrievedMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Writes ACP = 65001 under the code page key before every test, whatever an earlier test in
    // the process left there.
    platform::machine::Machine::Device().Registry().SetValue(
        platform::registry::Root::LocalMachine, u"System\\CurrentControlSet\\Control\\Nls\\CodePage",
        platform::registry::WideString(u"ACP", u"65001"));
  }
  // A new store with a name no other test uses.
  static std::u16string NewStore() {
    // Shared by every test in the process: the names run "Account 1", "Account 2" and so on and
    // are never reused, so one test's messages never appear in another's Inbox.
    static int count = 0;
    std::u16string name = u"Account " + text::AsciiToWide(std::to_string(++count));
    std::unique_ptr<mapi::Session> session;
    EXPECT_EQ(mapi::MAPILogonEx(session), mapi::S_OK);
    std::unique_ptr<mapi::MsgStore> store;
    // The store object is dropped at once; tests open the store again by its name.
    EXPECT_EQ(session->CreateMsgStore(name, store), mapi::S_OK);
    return name;
  }
};

TEST_F(StoreRetrievedMessage, StoresAMultipartMessageWithEveryPropertyRecipientAndAttachment) {
  const std::u16string account = NewStore();
  std::string pdf = "%PDF-1.4\n";
  // 31 is odd, so i * 31 + 7 runs through all 256 byte values every 256 steps. The 3000 bytes
  // after the tag include zeros and bytes above 0x7F, so the round trip shows the data is kept
  // byte for byte.
  for (int i = 0; i < 3000; ++i) pdf.push_back(static_cast<char>(i * 31 + 7));
  // A base64 encoded word holding non-ASCII UTF-8 text, which the stored subject must show
  // decoded.
  const std::string subject = "=?UTF-8?B?" + EncodeBase64("Grüße aus Köln \xF0\x9F\x93\x8E") + "?=";
  const std::string message = CrLf({
      "From: =?UTF-8?Q?J=C3=B6rg?= <joerg@example.org>",
      "To: Bob <bob@example.org>",
      "Subject: " + subject,
      "Date: Sat, 01 Jan 2000 01:30:00 +0300",
      "MIME-Version: 1.0",
      "Content-Type: multipart/mixed; boundary=\"XYZ\"",
      "",
      "--XYZ",
      "Content-Type: text/plain; charset=utf-8",
      "Content-Transfer-Encoding: quoted-printable",
      "",
      "Hallo J=C3=B6rg,",
      "the report is attached.",
      "--XYZ",
      "Content-Type: text/html; charset=utf-8",
      "",
      "<p>Hallo</p>",
      "--XYZ",
      "Content-Type: application/pdf; name=\"report.pdf\"",
      "Content-Disposition: attachment; filename=\"report.pdf\"",
      "Content-Transfer-Encoding: base64",
      "",
      EncodeBase64(pdf),
      "--XYZ--",
      ".",
  });
  HeaderEntry entry = EntryOf("=?UTF-8?Q?J=C3=B6rg?= <joerg@example.org>", "Bob <bob@example.org>", subject,
                              "Sat, 01 Jan 2000 01:30:00 +0300", 3);
  Recorder recorder;
  // true marks a whole message with its terminator line, so the last part must end at a boundary.
  ASSERT_TRUE(msift::message::StoreRetrievedMessage(entry, message, true, account, recorder.output));
  EXPECT_THAT(recorder.log, IsEmpty());

  auto messages = InboxMessages(account);
  ASSERT_EQ(messages.size(), 1u);
  auto& stored = *messages[0];
  std::vector<mapi::SPropValue> values;
  // values follows the order of the tags asked for: values[0] is the sender and values[4]
  // PR_HASATTACH.
  ASSERT_EQ(stored.GetProps({mapi::PR_SENDER_EMAIL_ADDRESS, mapi::PR_SUBJECT, mapi::PR_MESSAGE_DELIVERY_TIME,
                             mapi::PR_MESSAGE_FLAGS, mapi::PR_HASATTACH},
                            0, values),
            mapi::S_OK);
  // The encoded word in From is decoded; the address part stays as it was.
  EXPECT_EQ(*values[0].Unicode(), text::Utf8ToWide("Jörg <joerg@example.org>"));
  EXPECT_EQ(*values[1].Unicode(), text::Utf8ToWide("Grüße aus Köln \xF0\x9F\x93\x8E"));
  // 01:30 at +0300 is 22:30 UTC on the last day of 1999, the same case as in the date table.
  EXPECT_EQ(Utc(*values[2].SysTime()), "1999-12-31 22:30:00");
  // No message flag is set, the read flag included.
  EXPECT_EQ(*values[3].Long(), 0u);
  EXPECT_TRUE(*values[4].Boolean());

  std::unique_ptr<mapi::Table> recipients;
  ASSERT_EQ(stored.GetRecipientTable(0, recipients), mapi::S_OK);
  // Columns are set explicitly, so row cells come in the order type, address type, address.
  ASSERT_EQ(recipients->SetColumns({mapi::PR_RECIPIENT_TYPE, mapi::PR_ADDRTYPE, mapi::PR_EMAIL_ADDRESS}), mapi::S_OK);
  mapi::SRowSet rows;
  ASSERT_EQ(recipients->QueryRows(10, 0, rows), mapi::S_OK);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0].Long(), mapi::MAPI_TO);
  EXPECT_EQ(*rows[0][1].Unicode(), u"SMTP");
  // The address property holds the whole To value, display name and angle brackets included.
  EXPECT_EQ(*rows[0][2].Unicode(), u"Bob <bob@example.org>");

  // Only the text/plain part is in the body: quoted-printable decoded, the CR LF before the next
  // boundary cut off, and a terminating null at the end.
  EXPECT_EQ(BodyOf(stored), text::Utf8ToWide("Hallo Jörg,\r\nthe report is attached.") + u'\0');
  auto attachments = AttachmentsOf(stored);
  ASSERT_EQ(attachments.size(), 2u);
  // The HTML part is not text/plain and names no file, so it is stored as an attachment called
  // body.html, unencoded data as it was, ahead of the PDF in part order.
  EXPECT_EQ(attachments[0].name, u"body.html");
  EXPECT_EQ(attachments[0].data, "<p>Hallo</p>");
  EXPECT_EQ(attachments[0].size, attachments[0].data.size());
  EXPECT_EQ(attachments[1].name, u"report.pdf");
  // The base64 PDF comes back decoded to the exact bytes, and the table's size agrees with them.
  EXPECT_EQ(attachments[1].data, pdf);
  EXPECT_EQ(attachments[1].size, pdf.size());
}

TEST_F(StoreRetrievedMessage, AMessageWithoutHeadersHasNoneOfTheirProperties) {
  const std::u16string account = NewStore(), other = NewStore();
  HeaderEntry entry;  // no From, To, Subject or Date
  entry.number = 1;
  Recorder recorder;
  // One part without a Content-Type: everything behind the blank line is body, the terminating "."
  // line included.
  ASSERT_TRUE(msift::message::StoreRetrievedMessage(entry, CrLf({"X-Other: 1", "", "just text", "."}), true, account,
                                                    recorder.output));
  auto messages = InboxMessages(account);
  ASSERT_EQ(messages.size(), 1u);
  std::vector<mapi::SPropValue> values;
  EXPECT_EQ(messages[0]->GetProps({mapi::PR_SENDER_EMAIL_ADDRESS, mapi::PR_SUBJECT, mapi::PR_MESSAGE_DELIVERY_TIME,
                                   mapi::PR_MESSAGE_FLAGS, mapi::PR_HASATTACH},
                                  0, values),
            mapi::MAPI_W_ERRORS_RETURNED);
  EXPECT_TRUE(values[0].IsError());
  EXPECT_TRUE(values[1].IsError());
  EXPECT_TRUE(values[2].IsError());
  // Flags and PR_HASATTACH are set even without headers: no flag, no attachment.
  EXPECT_EQ(*values[3].Long(), 0u);
  EXPECT_FALSE(*values[4].Boolean());
  std::unique_ptr<mapi::Table> recipients;
  ASSERT_EQ(messages[0]->GetRecipientTable(0, recipients), mapi::S_OK);
  // Starts at 7 so that a 0 afterwards proves GetRowCount wrote it.
  std::uint32_t count = 7;
  ASSERT_EQ(recipients->GetRowCount(0, count), mapi::S_OK);
  EXPECT_EQ(count, 0u);
  // The body is all the text after the blank line: "just text", then the "." line with its CR LF,
  // then the null terminator.
  EXPECT_EQ(BodyOf(*messages[0]), std::u16string(u"just text\r\n.\r\n") + u'\0');
  EXPECT_THAT(InboxMessages(other), IsEmpty());  // the store named, and no other
}

TEST_F(StoreRetrievedMessage, AStoreNameThatMatchesNoStoreIsAFailureWithALogLine) {
  HeaderEntry entry = EntryOf("a@b", "c@d", "s", "Sat, 01 Jan 2000 01:30:00 +0300", 7);
  // The combined Inbox counts of the stores named ActiveSync and SMS, compared at the end to show
  // a failed call adds no message to either.
  const auto before = InboxMessages(u"ActiveSync").size() + InboxMessages(u"SMS").size();
  // Store names are compared exactly: "activesync" does not match "ActiveSync", and an empty name
  // matches no store.
  for (const char16_t* name : {u"Nowhere", u"activesync", u""}) {
    Recorder recorder;
    EXPECT_FALSE(msift::message::StoreRetrievedMessage(entry, CrLf({"", "text"}), true, name, recorder.output));
    ASSERT_EQ(recorder.log.size(), 1u);
    // Exactly one log line and no message box; the line carries the name asked for and the entry's
    // number 7.
    EXPECT_EQ(recorder.log[0], "ERROR: No message store named \"" + text::WideToUtf8(name) + "\", message 7 not stored");
  }
  EXPECT_EQ(InboxMessages(u"ActiveSync").size() + InboxMessages(u"SMS").size(), before);
}

TEST_F(StoreRetrievedMessage, BadInputIsStoredAsItIs) {
  const std::u16string account = NewStore();
  // 8,388,611 bytes of one letter, stored without transfer encoding; it must come back whole.
  const std::string big(8 * 1024 * 1024 + 3, '\x5A');
  struct Case {
    const char* label;
    std::string date;
    std::string message;
    bool full;
    std::vector<std::u16string> names;
    bool hasTime;
  };
  // Each case gives the date to set (empty means none), the message, whether it was fetched whole,
  // the attachment names expected in order, and whether a delivery time is expected. In the cut
  // case, AsReceived strips the last CR LF and full is false, so the last part runs to the end of
  // the text.
  const Case cases[] = {
      {"broken date", "Tue, 15 Nov 94 25:99", CrLf({"", "body"}), true, {}, false},
      {"names with path separators",
       "Mon, 3 Feb 2020 10:00:00 +0000",
       CrLf({"Content-Type: multipart/mixed; boundary=b", "", "--b",
             "Content-Disposition: attachment; filename=\"../../etc/passwd\"", "", "x", "--b",
             "Content-Disposition: attachment; filename=\"C:\\Windows\\evil.dll\"", "", "y", "--b--"}),
       true,
       {u"../../etc/passwd", u"C:\\Windows\\evil.dll"},
       true},
      {"a huge attachment", "", CrLf({"Content-Type: multipart/mixed; boundary=b", "", "--b",
                                      "Content-Disposition: attachment; filename=\"big.bin\"", "", big, "--b--"}),
       true, {u"big.bin"}, false},
      {"a message cut inside an attachment", "",
       AsReceived(CrLf({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain", "", "t",
                        "--b", "Content-Disposition: attachment; filename=\"cut.txt\"", "", "half of it"})),
       false, {u"cut.txt"}, false},
  };
  // Taken before any case runs; the loop at the end walks this tree.
  const auto files = platform::machine::Machine::Device().FilesRoot();
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HeaderEntry entry;
    // Numbers run 1, 2 and so on, so after each case the Inbox holds exactly that many messages.
    entry.number = ++number;
    // An empty date leaves the entry's date unset, so the huge and cut cases expect no delivery
    // time.
    if (!c.date.empty()) entry.date = c.date;
    Recorder recorder;
    ASSERT_TRUE(msift::message::StoreRetrievedMessage(entry, c.message, c.full, account, recorder.output));
    auto messages = InboxMessages(account);
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(number));
    auto& stored = *messages.back();
    std::vector<mapi::SPropValue> values;
    // The result code is not checked; a missing time shows as an error value in values[0].
    stored.GetProps({mapi::PR_MESSAGE_DELIVERY_TIME}, 0, values);
    EXPECT_EQ(!values[0].IsError(), c.hasTime);
    std::vector<std::u16string> names;
    for (const auto& attachment : AttachmentsOf(stored)) {
      names.push_back(attachment.name);
      if (attachment.name == u"big.bin") {
        EXPECT_EQ(attachment.data, big);
      }
      if (attachment.name == u"cut.txt") {
        EXPECT_EQ(attachment.data, "half of it");  // all of it, up to the cut
      }
    }
    // Names are stored exactly as the message gives them, path separators and drive letters
    // included, in part order.
    EXPECT_EQ(names, c.names);
  }
  // Nothing was written into the device's files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(files)) {
    // Only directories may remain under the files root; any regular file is reported with its
    // path.
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
}

TEST_F(StoreRetrievedMessage, EveryTextPartIsInTheBody) {
  const std::u16string account = NewStore();
  // Each part's data ends four bytes before the next boundary, so "first\r\n--b" yields "first".
  const std::string message = CrLf({"Content-Type: multipart/mixed; boundary=b", "", "--b",
                                    "Content-Type: text/plain", "", "first", "--b", "Content-Type: text/plain", "",
                                    "second", "--b--"});
  HeaderEntry entry;
  Recorder recorder;
  ASSERT_TRUE(msift::message::StoreRetrievedMessage(entry, message, true, account, recorder.output));
  auto messages = InboxMessages(account);
  ASSERT_EQ(messages.size(), 1u);
  std::vector<mapi::SPropValue> values;
  ASSERT_EQ(messages[0]->GetProps({mapi::PR_BODY}, 0, values), mapi::S_OK);
  // Text parts are appended one after another with nothing between them; read through GetProps,
  // the value compares equal without a trailing null.
  EXPECT_EQ(*values[0].Unicode(), u"firstsecond");
}

TEST(AddAttachment, AFailingStepIsTracedAndTheMessageKept) {
  std::unique_ptr<mapi::Session> session;
  ASSERT_EQ(mapi::MAPILogonEx(session), mapi::S_OK);
  std::unique_ptr<mapi::Table> stores;
  ASSERT_EQ(session->GetMsgStoresTable(0, stores), mapi::S_OK);
  mapi::SRowSet rows;
  // Uses the first store the table lists, whichever it is, since no test store is needed here.
  ASSERT_EQ(stores->QueryRows(1, 0, rows), mapi::S_OK);
  std::unique_ptr<mapi::MsgStore> store;
  ASSERT_EQ(session->OpenMsgStore(*rows[0][1].Bin(), 0, store), mapi::S_OK);
  mapi::EntryId inboxId;
  ASSERT_EQ(store->GetReceiveFolder(u"", 0, inboxId), mapi::S_OK);
  std::unique_ptr<mapi::Folder> inbox;
  ASSERT_EQ(store->OpenEntry(inboxId, 0, inbox), mapi::S_OK);
  std::unique_ptr<mapi::Message> message;
  ASSERT_EQ(inbox->CreateMessage(0, message), mapi::S_OK);

  EXPECT_EQ(AddAttachment(*message, u"a.txt", "abc", 3), mapi::S_OK);
  ::testing::internal::CaptureStderr();
  // More than a stream takes: refused before any byte is read.
  EXPECT_EQ(AddAttachment(*message, u"huge.bin", nullptr, std::size_t{1} << 33), mapi::MAPI_E_INVALID_PARAMETER);
  // The failure is traced to stderr as the HRESULT in hex, 80070057 for MAPI_E_INVALID_PARAMETER,
  // with the writer's source name and a line number. The size 1 << 33 is 8,589,934,592 bytes,
  // beyond a 32-bit count.
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::MatchesRegex("CEMAPI: FAILED\\(80070057\\) at store_writer:[0-9]+\n"));
  // The failed call leaves the message usable: saving succeeds, and only the first attachment is
  // on it.
  ASSERT_EQ(message->SaveChanges(0), mapi::S_OK);
  auto attachments = AttachmentsOf(*message);
  ASSERT_EQ(attachments.size(), 1u);
  EXPECT_EQ(attachments[0].name, u"a.txt");
  EXPECT_EQ(attachments[0].data, "abc");
}

}  // namespace
}  // namespace msift::message
