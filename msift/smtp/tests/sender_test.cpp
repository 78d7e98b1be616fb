// The send run against a real SMTP server (aiosmtpd from the system Python) on loopback, with
// STARTTLS and AUTH PLAIN, delivering into a Maildir that the tests read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "msift/message/mime.h"
#include "msift/smtp/sender.h"
#include "msift/smtp/testing/smtp_server.h"
#include "msift/transport/tests/fake_reporter.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "tools/tmail/outbox.h"

#ifdef HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

namespace fs = std::filesystem;
using msift::smtp::testing::SmtpServer;
using msift::smtp::testing::SmtpServerOptions;
using msift::transport::testing::FakeReporter;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace text = platform::text;

// Runs the whole send path against a real SMTP server started for each test. Drafts are queued in
// the ActiveSync Outbox through the tmail tools, a Sender makes one send run with settings aimed
// at that server, and the test checks the result counts, the reporter's log and boxes, what the
// server received and which folder the message ended in. Delivered messages are parsed back into
// Part values by the project's own MIME walk and, when built with GMime, by GMime as well, so both
// parsers must agree with the original body and attachment bytes. SetUp skips every test when
// aiosmtpd is missing and marks the device as connected.
struct Part {
  std::string name;  // "body" for the text
  std::string data;  // UTF-8 text for the body, bytes for attachments
  bool operator==(const Part&) const = default;
};

// Lets gtest print a Part as its name and size, so a failed comparison does not dump a megabyte of
// binary data.
void PrintTo(const Part& p, std::ostream* os) { *os << p.name << " (" << p.data.size() << " bytes)"; }

// The delivered message through the project's own walk.
std::vector<Part> OwnWalk(const std::string& delivered) {
  std::vector<Part> parts;
  // The body text arrives as UTF-16 and is turned into UTF-8 so it compares directly with the
  // tests' literal strings.
  msift::message::WalkMessage(
      delivered, true, [&](std::u16string_view t) { parts.push_back({"body", text::WideToUtf8(t)}); },
      [&](std::u16string_view name, std::string_view data) { parts.push_back({text::WideToUtf8(name), std::string(data)}); },
      65001);
  return parts;
}

#ifdef HAVE_GMIME
// The delivered message through GMime.
std::vector<Part> GmimeWalk(const std::string& delivered, std::string* subject) {
  // GMime must be initialised before any stream or parser is built.
  g_mime_init();
  std::vector<Part> parts;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(delivered.data(), delivered.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  if (message) {
    if (const char* s = g_mime_message_get_subject(message)) *subject = s;
    // The iterator walks the parts inside the message's top-level part; it is created even for a
    // single-part message and freed either way.
    GMimePartIter* iter = g_mime_part_iter_new(reinterpret_cast<GMimeObject*>(message));
    auto take = [&](GMimeObject* object) {
      // Only leaf parts carry content; multipart containers are skipped.
      if (!GMIME_IS_PART(object)) return;
      GMimePart* part = GMIME_PART(object);
      GMimeDataWrapper* content = g_mime_part_get_content(part);
      GMimeStream* out = g_mime_stream_mem_new();
      // Writes the content with its transfer encoding undone, so Base64 attachments compare as raw
      // bytes.
      g_mime_data_wrapper_write_to_stream(content, out);
      GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
      const char* name = g_mime_part_get_filename(part);
      // A part without a filename is taken to be the body.
      parts.push_back({name ? name : "body", std::string(reinterpret_cast<char*>(bytes->data), bytes->len)});
      g_object_unref(out);
    };
    // A single-part message has nothing to iterate into, so its one part is taken directly.
    if (GMIME_IS_MULTIPART(g_mime_message_get_mime_part(message))) {
      do take(g_mime_part_iter_get_current(iter));
      while (g_mime_part_iter_next(iter));
    } else {
      take(g_mime_message_get_mime_part(message));
    }
    g_mime_part_iter_free(iter);
    g_object_unref(message);
  }
  // The parser and the stream are released whether or not a message could be built.
  g_object_unref(parser);
  g_object_unref(stream);
  return parts;
}
#endif

SmtpServerOptions Options(bool dropAfterData, std::vector<std::string> rejected) {
  SmtpServerOptions o;
  o.dropAfterData = dropAfterData;
  o.rejectedRecipients = std::move(rejected);
  return o;
}

class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SmtpServer::Available()) GTEST_SKIP() << "aiosmtpd for /usr/bin/python3 is missing";
    platform::machine::Machine::Device().SetSetting("connmgr", "connected");
  }

  msift::smtp::SendSettings Settings(const SmtpServer& server) {
    msift::smtp::SendSettings s;
    s.accountName = "bob";
    s.account.messageStore = u"ActiveSync";
    s.account.smtpServer = "127.0.0.1";
    s.account.smtpPort = server.PortText();
    s.account.smtpSsl = 2;  // STARTTLS on the regular port
    s.account.smtpTimeout = 10;
    s.account.smtpAuthentication = 1;
    s.account.smtpAuthenticationSettings = 0;  // the POP3 user and password
    s.account.user = SmtpServer::kUser;
    s.account.password = SmtpServer::kPassword;
    return s;
  }

  void Queue(const std::u16string& to, const std::u16string& subject, const std::u16string& body,
             std::vector<fs::path> attachments = {}) {
    tmail::Draft draft;
    draft.service = u"ActiveSync";
    draft.to = to;
    draft.subject = subject;
    draft.body = body;
    draft.from = u"Bob <bob@example.org>";
    draft.attachments = std::move(attachments);
    std::string error;
    // An ASSERT inside a void helper ends only the helper, but the failure is still recorded
    // against the test.
    ASSERT_TRUE(tmail::QueueInOutbox(draft, error)) << error;
  }

  // The messages of a folder of the ActiveSync store, one line each.
  std::vector<std::string> Folder(const std::u16string& name) {
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(tmail::ListFolder(u"ActiveSync\\" + name, out, error)) << error;
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && !line.starts_with("ENTRYID\t")) lines.push_back(line);  // not the title line
    return lines;
  }

  fs::path WriteFile(const std::string& name, const std::string& bytes) {
    // Files go under the device's root directory, and their paths are then given to drafts as
    // attachments.
    fs::path file = platform::machine::Machine::Device().Root() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  msift::transport::SharedState shared;
  FakeReporter reporter;
};

TEST_F(SenderTest, SendsOverStartTlsWithAuthPlainAndMovesToSentItems) {
  SmtpServer server;
  std::string binary(1 << 20, '\0');
  std::uint32_t x = 12345;
  // One megabyte of repeatable pseudo-random bytes, keeping the high byte of each 32-bit state; it
  // forces Base64 and a long DATA stream.
  for (auto& b : binary) b = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  fs::path photo = WriteFile("photo.jpg", binary);
  fs::path notes = WriteFile("notes.txt", "first\r\n.dot line\r\nlast\r\n");
  // The body's second line and the notes file both have lines that start with a dot, so a missing
  // stuff or unstuff step shows up as a changed part; the non-ASCII subject needs encoded words.
  Queue(u"ann@example.org; Cat <cat@example.org>", u"Grüße aus Köln", u"Hallo Anna,\r\n.eine Zeile mit Punkt\r\nÄ Ö Ü",
        {notes, photo});

  msift::smtp::Sender sender(shared, reporter, 65001);
  auto result = sender.SendRun(Settings(server));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.sent, 1);
  EXPECT_THAT(reporter.Log(), Contains("SEND - connected to 127.0.0.1 (secure)"));
  EXPECT_THAT(reporter.Log(), Contains("SEND - authentication succeeded"));
  EXPECT_THAT(reporter.Log(), Contains("SEND - message to <cat@example.org> sent"));
  EXPECT_THAT(reporter.Log(), Contains("SEND - disconnected - 1 messages sent"));
  // The envelope lists both To recipients, even the one written with a display name.
  EXPECT_THAT(server.Envelopes(), ElementsAre("bob@example.org ann@example.org cat@example.org"));

  auto delivered = server.Messages();
  ASSERT_EQ(delivered.size(), 1u);
  const std::vector<Part> expected = {{"body", "Hallo Anna,\r\n.eine Zeile mit Punkt\r\nÄ Ö Ü"},
                                      {"notes.txt", "first\r\n.dot line\r\nlast\r\n"},
                                      {"photo.jpg", binary}};
  // Both parsers must yield the original bytes: dots intact, CR LF kept and the binary unchanged.
  EXPECT_EQ(OwnWalk(delivered[0]), expected);
#ifdef HAVE_GMIME
  std::string subject;
  EXPECT_EQ(GmimeWalk(delivered[0], &subject), expected);
  // GMime decodes the encoded-word subject on its own, which checks the header encoding against a
  // second decoder.
  EXPECT_EQ(subject, "Grüße aus Köln");
#endif
  EXPECT_THAT(delivered[0], HasSubstr("charset=utf-8"));

  // A sent message leaves the Outbox and is filed under Sent Items.
  EXPECT_THAT(Folder(u"Outbox"), IsEmpty());
  auto sent = Folder(u"Sent Items");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(sent[0], HasSubstr("Grüße aus Köln"));
}

TEST_F(SenderTest, AnEmptyOutboxShowsTheBoxAndConnectsNowhere) {
  SmtpServer server;
  msift::smtp::Sender sender(shared, reporter, 65001);
  auto result = sender.SendRun(Settings(server));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.waiting, 0);
  EXPECT_THAT(reporter.Boxes(), ElementsAre("\tThere are no messages to send"));
  // With no message there is no connection at all, so nothing is logged and only the box reports
  // it.
  EXPECT_THAT(reporter.Log(), IsEmpty());
}

TEST_F(SenderTest, FailuresLeaveTheMessageInTheOutboxUntouched) {
  struct Case {
    const char* name;
    SmtpServerOptions server;
    const char* password;
    const char* logged;  // part of the server's reply in the log
  } cases[] = {
      {"a rejected recipient", Options(false, {"cat@example.org"}), SmtpServer::kPassword,
       "Recipient address rejected"},
      {"a server that drops the connection after DATA", Options(true, {}), SmtpServer::kPassword, "ERROR: "},
      {"a wrong password", Options(false, {}), "wrong", "535"},
  };
  // All cases share one queued message: the first case queues it, each failure must leave it in
  // place, and later cases find it already there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reporter.Clear();
    auto before = Folder(u"Outbox");
    if (before.empty()) Queue(u"ann@example.org; cat@example.org", u"stays", u"text");
    before = Folder(u"Outbox");
    ASSERT_EQ(before.size(), 1u);
    SmtpServer server(c.server);
    auto settings = Settings(server);
    settings.account.password = c.password;
    // A run under the same account name against a fresh server would run into the
    // changed-certificate check instead of the failure under test.
    settings.accountName = c.name;  // each server has a certificate of its own
    msift::smtp::Sender sender(shared, reporter, 65001);
    auto result = sender.SendRun(settings);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.sent, 0);
    // Even when only one recipient is rejected, nothing reaches the other one.
    EXPECT_THAT(server.Messages(), IsEmpty());
    // Comparing the whole listing line checks that the failed run changed none of the message's
    // flags.
    EXPECT_EQ(Folder(u"Outbox"), before);  // same message, same flags
    EXPECT_THAT(Folder(u"Sent Items"), IsEmpty());
    bool logged = false;
    for (const auto& line : reporter.Log()) logged = logged || line.find(c.logged) != std::string::npos;
    EXPECT_TRUE(logged) << c.logged;
    // No log line may claim that a message was sent.
    EXPECT_THAT(reporter.Log(), Not(Contains(HasSubstr("sent"))));
  }
}

TEST_F(SenderTest, AnotherServerCertificateStopsTheRunUnattended) {
  {
    SmtpServer first;
    Queue(u"ann@example.org", u"first", u"text");
    msift::smtp::Sender sender(shared, reporter, 65001);
    // This first run records the first server's certificate for the account.
    ASSERT_TRUE(sender.SendRun(Settings(first)).ok);
  }
  // The same account, now answered with another certificate: the default No keeps the message.
  SmtpServer second;
  reporter.Clear();
  Queue(u"ann@example.org", u"second", u"text");
  msift::smtp::Sender sender(shared, reporter, 65001);
  // With no one to answer the box, the run takes its default answer and stops before
  // authentication.
  auto result = sender.SendRun(Settings(second));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.sent, 0);
  EXPECT_THAT(reporter.Log(), Contains(HasSubstr("SEND - WARNING: The server certificate has changed! SHA-256 ")));
  EXPECT_THAT(reporter.Log(), Contains("SEND - ERROR: The changed server certificate was not accepted!"));
  EXPECT_THAT(reporter.Log(), Not(Contains("SEND - authentication succeeded")));
  ASSERT_EQ(reporter.Boxes().size(), 1u);
  EXPECT_THAT(reporter.Boxes()[0], HasSubstr("Do you want to go on and accept the new certificate?"));
  EXPECT_THAT(second.Messages(), IsEmpty());
  EXPECT_EQ(Folder(u"Outbox").size(), 1u);
}

TEST_F(SenderTest, DisconnectStopsTheRunBeforeAnyMessageLeaves) {
  SmtpServer server;
  Queue(u"ann@example.org", u"held back", u"text");
  shared.abortRequested = true;  // Disconnect pressed while the run connects
  msift::smtp::Sender sender(shared, reporter, 65001);
  auto result = sender.SendRun(Settings(server));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.sent, 0);
  EXPECT_THAT(server.Messages(), IsEmpty());
  EXPECT_EQ(Folder(u"Outbox").size(), 1u);
  EXPECT_FALSE(shared.abortRequested);  // the next run starts afresh
  // The same sender, run again with the flag cleared, now delivers the held message.
  result = sender.SendRun(Settings(server));
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(server.Messages().size(), 1u);
}

TEST_F(SenderTest, WithoutAuthenticationTheSecureModeStillSwitchesToTls) {
  // The server takes nothing before STARTTLS, so a message delivered went over TLS.
  SmtpServerOptions options;
  options.requireAuth = false;
  options.requireStartTls = true;
  SmtpServer server(options);
  Queue(u"ann@example.org", u"secure", u"text");
  auto settings = Settings(server);
  // Authentication is off while smtpSsl stays 2 from Settings, so only the secure mode can bring
  // about STARTTLS.
  settings.account.smtpAuthentication = 0;
  msift::smtp::Sender sender(shared, reporter, 65001);
  auto result = sender.SendRun(settings);
  EXPECT_TRUE(result.ok) << ::testing::PrintToString(reporter.Log());
  EXPECT_EQ(server.Messages().size(), 1u);
}

}  // namespace
