/*
 * A scripted POP3 server and a store reader for the session tests. Pop3Script serves one
 * connection: it greets, then reads one command line at a time. Each line goes first to intercept
 * and is otherwise answered from `messages`, with TOP and RETR answers dot-stuffed as POP3
 * requires. Message builds the RFC 2822 text those answers carry. InboxOf opens either the live
 * message store or a given database file and returns the subject, sender and body of each message
 * in the named store's receive folder.
 */
#include "msift/pop3/tests/support.h"

#include <sstream>

#include "platform/mapi/mapi.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace msift::pop3::testing {

namespace mapi = platform::mapi;

namespace {

// Doubles a dot at the start of the text and after each "\n", so ".hidden line" goes out as
// "..hidden line" and the client must remove the extra dot.
std::string Stuffed(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  return out;
}

// The header block and the first `lines` lines of the body.
std::string Top(const std::string& message, int lines) {
  // A message with no blank line after its headers is returned whole.
  auto end = message.find("\r\n\r\n");
  if (end == std::string::npos) return message;
  std::size_t at = end + 4;
  // Each pass moves past one line's "\r\n"; a last line without one ends at the message end. For a
  // three-line body, lines = 2 keeps the headers, the blank line and the first two body lines.
  for (int i = 0; i < lines && at < message.size(); ++i) {
    auto next = message.find("\r\n", at);
    at = next == std::string::npos ? message.size() : next + 2;
  }
  return message.substr(0, at);
}

// Adds "\r\n" only when the text lacks one at its end, so the closing "." always starts its own
// line. Empty text gets nothing added.
std::string Ending(const std::string& text) { return text.ends_with("\r\n") || text.empty() ? "" : "\r\n"; }

}  // namespace

void Pop3Script::operator()(platform::net::testing::ServerConnection& c) const {
  c.Send(greeting + "\r\n");
  std::vector<bool> deleted(messages.size(), false);
  std::string heldReplies;  // answers kept back while the first `held` commands of `heldVerb` come in
  std::size_t heldCount = 0;
  while (auto line = c.ReadLine()) {
    const std::string& command = *line;
    // Returning true means the intercept dealt with the command, by answering, closing or reading
    // further lines, and the script adds no reply of its own.
    if (intercept && intercept(command, c)) continue;
    std::istringstream words(command);
    std::string verb;
    int a = 0, b = 0;
    // Numbers that are missing leave a and b at 0. `valid` needs a in 1..messages.size(), so TOP,
    // RETR or DELE with a bad number falls through to -ERR.
    words >> verb >> a >> b;
    bool valid = a >= 1 && a <= static_cast<int>(messages.size());
    std::string reply;
    bool quit = false;
    if (verb == "USER" || verb == "PASS" || verb == "APOP" || verb == "NOOP") {
      reply = "+OK\r\n";
    } else if (verb == "CAPA" && capabilities) {
      reply = "+OK\r\n";
      for (const auto& name : *capabilities) reply += name + "\r\n";
      reply += ".\r\n";
    } else if (verb == "STAT") {
      reply = "+OK " + std::to_string(messages.size()) + " 0\r\n";
    } else if (verb == "LIST") {
      reply = "+OK\r\n";
      for (std::size_t i = 0; i < messages.size(); ++i)
        reply += std::to_string(i + 1) + " " + std::to_string(messages[i].size()) + "\r\n";
      reply += ".\r\n";
    } else if (verb == "UIDL") {
      reply = "+OK\r\n";
      // UIDs are "uid-" followed by the message number, which the session tests look for.
      for (std::size_t i = 0; i < messages.size(); ++i) reply += std::to_string(i + 1) + " uid-" + std::to_string(i + 1) + "\r\n";
      reply += ".\r\n";
    } else if (verb == "TOP" && valid) {
      std::string top = Top(messages[a - 1], b);
      reply = "+OK\r\n" + Stuffed(top) + Ending(top) + ".\r\n";
    } else if (verb == "RETR" && valid) {
      reply = "+OK\r\n" + Stuffed(messages[a - 1]) + Ending(messages[a - 1]) + ".\r\n";
    } else if (verb == "DELE" && valid) {
      deleted[a - 1] = true;
      reply = "+OK deleted\r\n";
    } else if (verb == "QUIT") {
      reply = "+OK bye\r\n";
      quit = true;
    } else {
      reply = "-ERR unknown command\r\n";
    }
    // The first `held` replies to heldVerb are gathered and sent together once the held-th command
    // arrives. For example, with held 3 and TOP, the replies to TOP 1 and TOP 2 wait and go out
    // with TOP 3's reply. Once heldCount reaches held, later commands are answered at once.
    if (held && verb == heldVerb && heldCount < held) {
      heldReplies += reply;
      if (++heldCount < held) continue;
      reply = std::move(heldReplies);
    }
    c.Send(reply);
    // After QUIT's reply the handler returns, which ends this connection.
    if (quit) return;
  }
}

std::string Message(const std::string& from, const std::string& subject, const std::string& date,
                    const std::vector<std::string>& body, const std::string& to) {
  // Headers come first, then a Date line only when a date is given, then the blank separator. Each
  // body line ends with "\r\n".
  std::string text = "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject + "\r\n";
  if (!date.empty()) text += "Date: " + date + "\r\n";
  text += "\r\n";
  for (const auto& line : body) text += line + "\r\n";
  return text;
}

std::vector<StoredMessage> InboxOf(const std::u16string& storeName, const std::filesystem::path& databaseFile) {
  std::vector<StoredMessage> out;
  std::unique_ptr<mapi::Session> session;
  // An empty path means the regular MAPI logon; otherwise the given database file is opened, so a
  // copy can be inspected. If either kind of open fails, the result is empty.
  if (databaseFile.empty()) {
    if (mapi::FAILED(mapi::MAPIInitialize()) || mapi::FAILED(mapi::MAPILogonEx(session))) return out;
  } else if (mapi::FAILED(mapi::OpenSession(databaseFile, session))) {
    return out;
  }
  std::unique_ptr<mapi::Table> stores;
  session->GetMsgStoresTable(0, stores);
  mapi::SRowSet rows;
  // Only the first 100 store rows are examined, and only stores whose display name equals
  // storeName are read.
  stores->QueryRows(100, 0, rows);
  for (const auto& row : rows) {
    auto name = mapi::FindProp(row, mapi::PR_DISPLAY_NAME);
    if (!name || *name->Unicode() != storeName) continue;
    std::unique_ptr<mapi::MsgStore> store;
    session->OpenMsgStore(*mapi::FindProp(row, mapi::PR_ENTRYID)->Bin(), mapi::MAPI_BEST_ACCESS, store);
    mapi::EntryId inboxId;
    // The messages are read from the folder that receives "IPM.Note" messages, up to 100000 rows.
    store->GetReceiveFolder(u"IPM.Note", 0, inboxId);
    std::unique_ptr<mapi::Folder> inbox;
    store->OpenEntry(inboxId, 0, inbox);
    std::unique_ptr<mapi::Table> contents;
    inbox->GetContentsTable(0, contents);
    mapi::SRowSet messages;
    contents->QueryRows(100000, 0, messages);
    for (const auto& m : messages) {
      StoredMessage stored;
      if (auto s = mapi::FindProp(m, mapi::PR_SUBJECT)) stored.subject = *s->Unicode();
      if (auto s = mapi::FindProp(m, mapi::PR_SENDER_EMAIL_ADDRESS)) stored.sender = *s->Unicode();
      std::unique_ptr<mapi::Message> message;
      store->OpenEntry(*mapi::FindProp(m, mapi::PR_ENTRYID)->Bin(), 0, message);
      std::unique_ptr<mapi::Stream> body;
      if (message && mapi::SUCCEEDED(message->OpenProperty(mapi::PR_BODY, mapi::STGM_READ, body)) && body) {
        std::string bytes;
        char buffer[4096];
        std::uint32_t read = 0;
        while (mapi::SUCCEEDED(body->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
        stored.body = platform::text::FromUtf16Le(bytes);
      }
      out.push_back(stored);
    }
  }
  return out;
}

}  // namespace msift::pop3::testing
