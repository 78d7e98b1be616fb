// Composing outgoing messages, without a server: envelope addresses, transparency, line
// lengths, charsets, header sizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "msift/message/mime.h"
#include "msift/smtp/compose.h"

namespace {

using namespace msift::smtp;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests the message composer without any network: envelope addresses, CR LF conversion and
// dot-stuffing, Base64 line splitting, charset choice from a code page, encoded-word header text,
// and the full data of composed messages. Options and Sample build the shared input for the
// Compose tests. Options fixes the charset and host name and replaces the random source with a
// counter starting at 1000. That makes the Message-ID and the multipart boundary the same on every
// run, so they can be compared as literal text. Each Compose test checks the envelope fields and
// the data separately.
ComposeOptions Options() {
  ComposeOptions o;
  o.charset = "utf-8";
  o.hostName = "pocket.example";
  std::uint32_t n = 1000;
  o.random = [n]() mutable { return n++; };
  return o;
}

// One sender, two To recipients and one Bcc, with a bare LF body so the tests can see it turned
// into CR LF.
OutgoingMessage Sample() {
  OutgoingMessage m;
  m.modified = 1704448800;  // 5 Jan 2024 10:00:00 UTC
  m.sender = "Bob <bob@example.org>";
  m.subject = "Hello";
  m.body = "line one\nline two";
  m.recipients = {{"ann@example.org", kTo}, {"cat@example.org", kTo}, {"dan@example.org", kBcc}};
  return m;
}

// The header block of composed data (up to the first empty line).
std::string Headers(const std::string& data) { return data.substr(0, data.find("\r\n\r\n") + 2); }

TEST(Compose, EnvelopeAddresses) {
  const std::pair<const char*, const char*> cases[] = {
      {"bob@example.org", "<bob@example.org>"},
      {"Bob Smith <bob@example.org>", "<bob@example.org>"},
      {"<a@b>", "<a@b>"},
      {"", "<>"},
  };
  // Only the address inside angle brackets is kept and any display name is dropped; an empty
  // sender gives the null path "<>".
  for (const auto& [text, envelope] : cases) EXPECT_EQ(EnvelopeAddress(text), envelope) << text;
}

TEST(Compose, LineEndsAndTransparency) {
  const std::pair<const char*, const char*> crlf[] = {
      {"a\nb", "a\r\nb"}, {"a\r\nb\r\n", "a\r\nb\r\n"}, {"a\rb", "a\r\nb"}, {"", ""}, {"\n\n", "\r\n\r\n"},
  };
  // A lone LF and a lone CR both become CR LF, and an existing CR LF is not doubled.
  for (const auto& [in, out] : crlf) EXPECT_EQ(ToCrLf(in), out) << in;
  const std::pair<const char*, const char*> stuffed[] = {
      {".", ".."}, {"a\r\n.\r\nb", "a\r\n..\r\nb"}, {"a.b\r\n..c", "a.b\r\n...c"}, {"x", "x"},
  };
  // A dot is doubled only at the start of a line: "a.b" stays as it is, while "..c" after CR LF
  // gains a third dot.
  for (const auto& [in, out] : stuffed) EXPECT_EQ(DotStuff(in), out) << in;
}

TEST(Compose, Base64LinesAreAtMost76Characters) {
  std::string bytes;
  // Multiplying by 7 wraps through the byte values, so the input holds NUL and non-ASCII bytes.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
  std::string lines = Base64Lines(bytes);
  std::size_t start = 0, count = 0;
  for (std::size_t end; (end = lines.find("\r\n", start)) != std::string::npos; start = end + 2, ++count)
    EXPECT_LE(end - start, 76u);
  EXPECT_EQ(start, lines.size());  // every line ended by CR LF
  // 57 input bytes fill one 76-character line, so 1000 bytes give (1000 + 56) / 57 = 18 lines: 17
  // full ones and a last one of 31 bytes.
  EXPECT_EQ(count, (bytes.size() + 56) / 57);
  EXPECT_EQ(msift::message::DecodeBase64(lines), bytes);
  EXPECT_EQ(Base64Lines(""), "");
}

TEST(Compose, CharsetFollowsTheCodePage) {
  struct Case {
    unsigned codePage;
    std::uint16_t language;
    const char* charset;
  } cases[] = {
      {65001, 1031, "utf-8"},         // a German device whose text is UTF-8
      {1252, 1031, "Windows-1252"},   {1251, 1033, "Windows-1251"}, {932, 1041, "shift_jis"},
      {12345, 1049, "Windows-1251"},  // no label of its own: the language's
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetForCodePage(c.codePage, c.language), c.charset) << c.codePage;
}

TEST(Compose, NonAsciiHeaderTextBecomesEncodedWords) {
  EXPECT_EQ(HeaderText("plain", "utf-8"), "plain");
  std::string subject;
  for (int i = 0; i < 40; ++i) subject += "Grüße ";
  std::string encoded = HeaderText(subject, "utf-8");
  // Decoding must give back the exact subject, so the folding between encoded words may lose no
  // character or space.
  std::string decoded = msift::message::DecodeHeaderText(encoded + "\r\n", false, 65001);
  EXPECT_EQ(decoded, subject);
  std::size_t start = 0;
  // Folded lines are split at CR LF plus a space, so the next piece starts three characters after
  // end; every piece must stay within the 75-character limit of an encoded word.
  for (std::size_t end; start < encoded.size(); start = end + 3) {
    end = encoded.find("\r\n ", start);
    if (end == std::string::npos) end = encoded.size();
    EXPECT_LE(end - start, 75u);
  }
}

TEST(Compose, HeaderBlockInOrderWithoutBccAndWithOurDomainWhenNeeded) {
  ComposedMessage c = Compose(Sample(), Options());
  EXPECT_EQ(c.mailFrom, "<bob@example.org>");
  EXPECT_EQ(c.rcptTo, (std::vector<std::string>{"<ann@example.org>", "<cat@example.org>", "<dan@example.org>"}));
  std::string h = Headers(c.data);
  // The headers must come in exactly this order, and the Message-ID takes its domain from the
  // sender's address.
  EXPECT_THAT(h, HasSubstr("\r\nFrom: Bob <bob@example.org>\r\nX-Mailer: Harrowby Mailsift\r\nReply-To: Bob "
                           "<bob@example.org>\r\nX-Priority: 3 (Normal)\r\nMessage-ID: <10001001.10021003@example.org>\r\n"
                           "To: ann@example.org; cat@example.org\r\nSubject: Hello\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n"));
  EXPECT_TRUE(h.starts_with("Date: "));
  // dan is still in rcptTo above, so the server delivers to him, but no header names him.
  EXPECT_THAT(h, Not(HasSubstr("dan@example.org")));  // a blind copy stays blind
  EXPECT_TRUE(c.data.ends_with("\r\n\r\nline one\r\nline two\r\n"));

  OutgoingMessage local = Sample();
  local.sender = "bob";
  // A sender without a domain makes the Message-ID use hostName from the options instead.
  EXPECT_THAT(Compose(local, Options()).data, HasSubstr("Message-ID: <10001001.10021003@pocket.example>\r\n"));
}

TEST(Compose, HeadersAreSizedFromTheData) {
  OutgoingMessage m = Sample();
  m.recipients.clear();
  std::string to;
  for (int i = 0; i < 200; ++i) {
    std::string address = "person" + std::to_string(i) + "@example.org";
    m.recipients.push_back({address, kTo});
    to += (to.empty() ? "" : "; ") + address;
  }
  // 200 recipients and a 3000-character subject check that both headers come out whole on one
  // line, with nothing cut off.
  m.subject = std::string(3000, 's');
  ComposedMessage c = Compose(m, Options());
  EXPECT_EQ(c.rcptTo.size(), 200u);
  EXPECT_THAT(c.data, HasSubstr("\r\nTo: " + to + "\r\n"));
  EXPECT_THAT(c.data, HasSubstr("\r\nSubject: " + std::string(3000, 's') + "\r\n"));
}

TEST(Compose, TextFromTheStoreCannotAddHeadersOrCommands) {
  OutgoingMessage m = Sample();
  // Each field carries a CR LF that, passed through unchanged, would start a new header or a new
  // SMTP command.
  m.sender = "bob@example.org\r\nBcc: spy@example.org";
  m.recipients = {{"ann@example.org>\r\nDATA", kTo}};
  m.subject = "hi\r\nX-Injected: yes";
  m.attachments = {{"a\"b\r\nc.txt", "x"}};
  ComposedMessage c = Compose(m, Options());
  // CR and LF each become a space, so the injected text stays inside the one address.
  EXPECT_EQ(c.mailFrom, "<bob@example.org  Bcc: spy@example.org>");
  EXPECT_EQ(c.rcptTo, (std::vector<std::string>{"<ann@example.org>  DATA>"}));
  EXPECT_THAT(c.data, Not(HasSubstr("\r\nBcc:")));
  EXPECT_THAT(c.data, Not(HasSubstr("\r\nX-Injected:")));
  EXPECT_THAT(c.data, Not(HasSubstr("\r\nDATA")));
  // The quote becomes an underscore so that the quoted filename cannot be closed early.
  EXPECT_THAT(c.data, HasSubstr("filename=\"a_b  c.txt\"\r\n"));
}

TEST(Compose, AttachmentsAsPartsTextIn8BitOthersInBase64) {
  OutgoingMessage m = Sample();
  m.body = ".starts with a dot\r\nend";
  std::string binary(5000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31);
  // The text attachment has a line starting with a dot and goes out in 8bit, so it must be
  // dot-stuffed like the body; the binary one goes out as Base64.
  m.attachments = {{"notes.txt", "one\r\n.two\r\n"}, {"photo.jpg", binary}};
  ComposedMessage c = Compose(m, Options());
  EXPECT_THAT(c.data, HasSubstr("Content-Type: multipart/mixed;\r\n        boundary=\"----------3EC3ED3EE3EF\"\r\n\r\n"
                                "------------3EC3ED3EE3EF\r\nContent-Type: text/plain; charset=utf-8\r\n"));
  EXPECT_THAT(c.data, HasSubstr("\r\n\r\n..starts with a dot\r\nend\r\n------------3EC3ED3EE3EF\r\n"
                                "Content-Type: text/plain; name=\"notes.txt\"\r\n"
                                "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
                                "Content-Transfer-Encoding: 8bit\r\n\r\none\r\n..two\r\n\r\n--"));
  EXPECT_THAT(c.data, HasSubstr("Content-Type: image/jpeg; name=\"photo.jpg\"\r\n"
                                "Content-Disposition: attachment; filename=\"photo.jpg\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n"));
  EXPECT_TRUE(c.data.ends_with("\r\n------------3EC3ED3EE3EF--\r\n"));
  // Unstuffed, the walk of our own gives back body and attachments.
  std::string received = c.data;
  // Undoes dot-stuffing the way a receiving server would: each CR LF followed by two dots loses
  // one dot, and the search then goes on past it.
  for (std::size_t at = 0; (at = received.find("\r\n..", at)) != std::string::npos; at += 3) received.erase(at + 2, 1);
  std::vector<std::pair<std::u16string, std::string>> parts;
  msift::message::WalkMessage(
      received, true, [&](std::u16string_view text) { parts.emplace_back(u"body", std::string(text.begin(), text.end())); },
      [&](std::u16string_view name, std::string_view data) { parts.emplace_back(std::u16string(name), std::string(data)); },
      65001);
  // The body comes first, then the attachments in the order they were given.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].second, ".starts with a dot\r\nend");
  EXPECT_EQ(parts[1], std::make_pair(std::u16string(u"notes.txt"), std::string("one\r\n.two\r\n")));
  EXPECT_EQ(parts[2], std::make_pair(std::u16string(u"photo.jpg"), binary));
}

}  // namespace
