/*
 * Reads every message waiting in the Outbox of the account's store through the MAPI wrappers and
 * sends each through one SMTP session on channel_, then marks it read and sent and moves it to
 * Sent Items. SendRun drives the order: OpenFolders lists the waiting entry IDs, Open and Greet
 * set up the session, ReadOutgoing turns each message into ANSI text, Compose builds its envelope
 * and data, and the commands go out through Send and Expect. The first failure stops the loop, so
 * later messages stay in the Outbox untouched, and the session ends with RSET and QUIT only on
 * success.
 */
#include "msift/smtp/sender.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <random>

#include "msift/message/mime.h"
#include "msift/smtp/compose.h"
#include "platform/fs/filetime.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"
#include "platform/ui/ui.h"

namespace msift::smtp {

namespace mapi = platform::mapi;

namespace {

// Stream contents as bytes.
std::optional<std::string> ReadStream(mapi::Stream& stream) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    std::uint32_t read = 0;
    // Reads 64 KiB at a time until a read returns zero bytes; a failed read drops what was
    // gathered, so a partial stream is never used.
    if (mapi::FAILED(stream.Read(buffer, sizeof buffer, &read))) return std::nullopt;
    if (read == 0) return bytes;
    bytes.append(buffer, read);
  }
}

std::u16string Utf16LeText(std::string_view bytes) {
  // The stream holds a NUL-terminated text.
  std::u16string text = platform::text::FromUtf16Le(bytes);
  // Cuts the text at its first NUL: the bytes "h\0i\0\0\0" give u"hi", and anything after the
  // terminator is ignored.
  if (auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::string HostName() {
  char name[129] = {};
  // The buffer is one byte longer than the length passed to gethostname and starts zeroed, so the
  // name stays NUL-terminated even when it is truncated; an error or an empty name gives
  // "localhost".
  if (gethostname(name, 128) != 0 || !name[0]) return "localhost";
  return name;
}

// The Outbox and Sent Items of the account's store, and the messages waiting.
struct Folders {
  std::unique_ptr<mapi::Session> session;
  std::unique_ptr<mapi::MsgStore> store;
  std::unique_ptr<mapi::Folder> outbox;
  std::unique_ptr<mapi::Folder> sent;
  std::vector<mapi::EntryId> waiting;
};

std::unique_ptr<mapi::Folder> OpenFolderOf(mapi::MsgStore& store, mapi::PropTag tag) {
  std::vector<mapi::SPropValue> values;
  if (mapi::FAILED(store.GetProps({tag}, 0, values)) || values.empty() || !values[0].Bin()) return nullptr;
  std::unique_ptr<mapi::Folder> folder;
  if (mapi::FAILED(store.OpenEntry(*values[0].Bin(), mapi::MAPI_BEST_ACCESS, folder))) return nullptr;
  return folder;
}

// Nothing, with the reason in `error`, when the store or its folders cannot be opened.
std::optional<Folders> OpenFolders(std::u16string_view storeName, std::string& error) {
  Folders f;
  // Both the session and the stores table fail with the same text, so the log cannot tell them
  // apart.
  if (mapi::FAILED(mapi::MAPIInitialize()) || mapi::FAILED(mapi::MAPILogonEx(f.session))) {
    error = "ERROR: Cannot open the message stores!";
    return std::nullopt;
  }
  std::unique_ptr<mapi::Table> stores;
  mapi::SRowSet rows;
  if (mapi::FAILED(f.session->GetMsgStoresTable(mapi::MAPI_UNICODE, stores)) ||
      mapi::FAILED(stores->SetColumns({mapi::PR_DISPLAY_NAME, mapi::PR_ENTRYID})) ||
      mapi::FAILED(stores->QueryRows(0xFFFF, 0, rows))) {
    error = "ERROR: Cannot open the message stores!";
    return std::nullopt;
  }
  for (const auto& row : rows) {
    // Only a row whose display name equals storeName exactly and that has an entry ID is opened;
    // rows missing either column are skipped.
    if (row.size() < 2 || !row[0].Unicode() || *row[0].Unicode() != storeName || !row[1].Bin()) continue;
    if (mapi::FAILED(f.session->OpenMsgStore(*row[1].Bin(), mapi::MDB_NO_DIALOG | mapi::MAPI_BEST_ACCESS, f.store)))
      break;
  }
  // No matching row, or a failed open that broke the loop, leaves f.store empty and ends here.
  if (!f.store) {
    error = "ERROR: Cannot open the message store!";
    return std::nullopt;
  }
  f.outbox = OpenFolderOf(*f.store, mapi::PR_IPM_OUTBOX_ENTRYID);
  f.sent = OpenFolderOf(*f.store, mapi::PR_IPM_SENTMAIL_ENTRYID);
  std::unique_ptr<mapi::Table> contents;
  rows.clear();
  // A missing Outbox or Sent Items is reported as an Outbox failure, because the run needs both
  // folders before it sends anything.
  if (!f.outbox || !f.sent || mapi::FAILED(f.outbox->GetContentsTable(0, contents)) ||
      mapi::FAILED(contents->SetColumns({mapi::PR_ENTRYID})) || mapi::FAILED(contents->QueryRows(0xFFFFFFFF, 0, rows))) {
    error = "ERROR: Cannot open the Outbox!";
    return std::nullopt;
  }
  for (const auto& row : rows)
    if (!row.empty() && row[0].Bin()) f.waiting.push_back(*row[0].Bin());
  return f;
}

// One Outbox message as the composer takes it; nothing when it cannot be read.
std::optional<OutgoingMessage> ReadOutgoing(mapi::Message& message, unsigned codePage) {
  auto ansi = [codePage](std::u16string_view text) { return platform::text::WideToAnsi(text, codePage); };
  OutgoingMessage out;
  std::vector<mapi::SPropValue> props;
  // All four properties are asked for in one call; a result of any other size is treated as
  // unreadable, so props[0] to props[3] always match the order of the request.
  if (mapi::FAILED(message.GetProps({mapi::PR_LAST_MODIFICATION_TIME, mapi::PR_SENDER_EMAIL_ADDRESS, mapi::PR_SUBJECT,
                                      mapi::PR_HASATTACH},
                                     mapi::MAPI_UNICODE, props)) ||
      props.size() != 4)
    return std::nullopt;
  // The FILETIME becomes Unix seconds for the Date header; with no time, modified stays 0.
  if (auto t = props[0].SysTime()) out.modified = platform::fs::FileTimeToTimespec(*t).tv_sec;
  if (auto s = props[1].Unicode()) out.sender = ansi(*s);
  if (auto s = props[2].Unicode()) out.subject = ansi(*s);
  // A missing PR_HASATTACH counts as false, and then the attachment table is never opened.
  bool hasAttachments = props[3].Boolean() && *props[3].Boolean();

  std::unique_ptr<mapi::Stream> stream;
  // A body that cannot be opened leaves the body empty, but one that opens and then fails to read
  // makes the whole message unreadable.
  if (mapi::SUCCEEDED(message.OpenProperty(mapi::PR_BODY, mapi::STGM_READ, stream)) && stream) {
    auto bytes = ReadStream(*stream);
    if (!bytes) return std::nullopt;
    out.body = ansi(Utf16LeText(*bytes));
  }

  std::unique_ptr<mapi::Table> table;
  mapi::SRowSet rows;
  if (mapi::FAILED(message.GetRecipientTable(mapi::MAPI_UNICODE, table)) ||
      mapi::FAILED(table->SetColumns({mapi::PR_EMAIL_ADDRESS, mapi::PR_RECIPIENT_TYPE})) ||
      mapi::FAILED(table->QueryRows(0xFFFFFFFF, 0, rows)))
    return std::nullopt;
  for (const auto& row : rows) {
    if (row.size() < 2 || !row[0].Unicode()) continue;
    // A recipient without a type is sent as To, and a row without an address is skipped instead of
    // failing the message.
    out.recipients.push_back({ansi(*row[0].Unicode()), row[1].Long() ? *row[1].Long() : kTo});
  }

  if (hasAttachments) {
    rows.clear();
    if (mapi::FAILED(message.GetAttachmentTable(0, table)) || mapi::FAILED(table->SetColumns({mapi::PR_ATTACH_NUM})) ||
        mapi::FAILED(table->QueryRows(0xFFFFFFFF, 0, rows)))
      return std::nullopt;
    for (const auto& row : rows) {
      // Rows without an attachment number are skipped; any later failure to open an attachment,
      // read its name or its data fails the whole message.
      if (row.empty() || !row[0].Long()) continue;
      std::unique_ptr<mapi::Attach> attach;
      std::vector<mapi::SPropValue> name;
      std::unique_ptr<mapi::Stream> data;
      if (mapi::FAILED(message.OpenAttach(*row[0].Long(), 0, attach)) ||
          mapi::FAILED(attach->GetProps({mapi::PR_ATTACH_FILENAME}, mapi::MAPI_UNICODE, name)) ||
          mapi::FAILED(attach->OpenProperty(mapi::PR_ATTACH_DATA_BIN, mapi::STGM_READ, data)) || !data)
        return std::nullopt;
      auto bytes = ReadStream(*data);
      if (!bytes) return std::nullopt;
      // An attachment without a name gets an empty file name; its data keeps its bytes unchanged,
      // with no code-page conversion.
      out.attachments.push_back({name.empty() || !name[0].Unicode() ? std::string() : ansi(*name[0].Unicode()), *bytes});
    }
  }
  return out;
}

}  // namespace

// codePage_ is declared before channel_, so it is already set, including the device fallback for
// 0, when channel_ is built from it.
Sender::Sender(transport::SharedState& shared, transport::Reporter& reporter, unsigned ansiCodePage)
    : shared_(shared),
      reporter_(reporter),
      codePage_(ansiCodePage ? ansiCodePage : platform::machine::Machine::Device().AnsiCodePage()),
      channel_(transport::Side::Smtp, shared, reporter, codePage_) {}

std::u16string Sender::StoreName(const accounts::AccountSettings& account) {
  return account.outboxMessageStore.empty() ? account.messageStore : account.outboxMessageStore;
}

// Log text is ANSI in codePage_ and is widened with that same code page before it reaches the
// reporter.
void Sender::Log(std::string_view ansi) { reporter_.AppendLog(platform::text::AnsiToWide(ansi, codePage_)); }

bool Sender::Expect(int expected, bool logReply) {
  int code = channel_.ReceiveSmtpReply();
  // A code of 0 comes back from ReceiveSmtpReply when there is no reply, so the reply text is
  // logged only for a real code that was not the expected one.
  if (channel_.ExpectReplyCode(code, expected)) return true;
  if (logReply && code != 0) channel_.LogReplyText();
  return false;
}

bool Sender::Send(const std::string& text, int expected, bool logReply) {
  return channel_.SendCommand(text) && Expect(expected, logReply);
}

bool Sender::Greet(const accounts::AccountSettings& account, const std::string& host) {
  // STARTTLS is used only in the RegularPort secure mode; the other modes either stay plain or are
  // secured when the channel opens.
  const bool startTls = transport::SecureModeFromValue(account.smtpSsl) == transport::SecureMode::RegularPort;
  if (account.smtpAuthentication) {
    if (!Send("EHLO " + host + "\r\n", 250)) return false;
    if (startTls) {
      if (!Send("STARTTLS\r\n", 220, false) || !channel_.SwitchToTls()) return false;
      if (!Send("EHLO " + host + "\r\n", 250)) return false;
    }
    // A nonzero smtpAuthenticationSettings selects the separate SMTP user and password; otherwise
    // the account's own login is used.
    const bool own = account.smtpAuthenticationSettings != 0;
    const std::string& user = own ? account.smtpUser : account.user;
    const std::string& password = own ? account.smtpPassword : account.password;
    if (!Send("AUTH PLAIN\r\n", 334)) return false;
    // AUTH PLAIN takes an empty authorization identity, then user and password, each preceded by a
    // NUL: user "u" and password "p" give the bytes "\0u\0p", which encode as "AHUAcA==".
    std::string credentials = std::string(1, '\0') + user + std::string(1, '\0') + password;
    // The Base64 line and its CR LF go out as two writes, and the server's 235 is awaited after
    // the second.
    if (!channel_.SendCommand(message::EncodeBase64(credentials)) || !Send("\r\n", 235)) return false;
    Log("SEND - authentication succeeded");
    return true;
  }
  if (startTls) {
    // Without authentication the connection is still made secure when the server offers it.
    if (!channel_.SendCommand("EHLO " + host + "\r\n")) return false;
    int code = channel_.ReceiveSmtpReply();
    if (code == 250) {
      // Without STARTTLS in the EHLO reply the session stays plain and goes straight on, with no
      // HELO.
      if (channel_.Reply().find("STARTTLS") == std::string::npos) return true;
      if (!Send("STARTTLS\r\n", 220, false) || !channel_.SwitchToTls()) return false;
      return Send("EHLO " + host + "\r\n", 250);
    }
    // No reply at all ends the greeting; any other code falls through to HELO.
    if (code == 0) return false;
    // A server that does not know EHLO is greeted the old way.
  }
  return Send("HELO " + host + "\r\n", 250);
}

SendResult Sender::SendRun(const SendSettings& settings) {
  SendResult result;
  const auto& account = settings.account;
  std::string error;
  auto folders = OpenFolders(StoreName(account), error);
  if (!folders) {
    Log(error);
    return result;
  }
  // waiting is recorded before any check, so later failures still report how many messages were
  // found.
  result.waiting = static_cast<int>(folders->waiting.size());
  // An empty Outbox succeeds without a connection, and this check comes before the Internet
  // connection and account checks.
  if (folders->waiting.empty()) {
    reporter_.ShowMessageBox(u"There are no messages to send", u"", platform::ui::MB_OK);
    result.ok = true;
    return result;
  }
  if (settings.autoconnection && !transport::EnsureInternetConnection(shared_)) {
    Log("Could not establish Internet connection!");
    return result;
  }
  if (settings.accountName.empty()) {
    Log("ERROR: Create account!");
    return result;
  }

  auto mode = transport::SecureModeFromValue(account.smtpSsl);
  std::string port = account.smtpPort.empty() ? std::string(transport::DefaultPort(mode, transport::Side::Smtp))
                                              : account.smtpPort;
  transport::Endpoint endpoint{account.smtpServer, port, mode, account.smtpTimeout, settings.accountName};
  auto opened = channel_.Open(endpoint);
  // Only NotStarted returns at once; any other result that is not Open still goes through the
  // close path below with ok false.
  if (opened == transport::OpenResult::NotStarted) return result;

  std::mt19937 engine(std::random_device{}());
  ComposeOptions options;
  options.hostName = HostName();
  options.charset = CharsetForCodePage(codePage_, platform::machine::Machine::Device().LanguageId());
  // The mask keeps 31 bits of each Mersenne Twister draw for Message-ID and boundary numbers; the
  // engine is captured by reference and lives until the end of the run.
  options.random = [&engine] { return static_cast<std::uint32_t>(engine() & 0x7FFFFFFF); };
  const std::string host = options.hostName.substr(0, 128);

  bool ok = opened == transport::OpenResult::Open && Greet(account, host);
  int taken = 0;
  for (std::size_t i = 0; ok && i < folders->waiting.size(); ++i) {
    if (shared_.abortRequested) {
      ok = false;
      break;
    }
    // taken counts every message opened for sending, and is used in the final log only when every
    // one of them was sent.
    ++taken;
    std::unique_ptr<mapi::Message> message;
    std::optional<OutgoingMessage> outgoing;
    if (mapi::SUCCEEDED(folders->store->OpenEntry(folders->waiting[i], mapi::MAPI_BEST_ACCESS, message)))
      outgoing = ReadOutgoing(*message, codePage_);
    if (!outgoing) {
      Log("ERROR: Cannot read the message from the Outbox!");
      ok = false;
      break;
    }
    // A message without a sender goes out from the account's own address.
    if (outgoing->sender.empty())
      outgoing->sender = account.smtpAuthenticationSettings && !account.smtpUser.empty() ? account.smtpUser : account.user;
    ComposedMessage composed = Compose(*outgoing, options);

    ok = Send("MAIL FROM:" + composed.mailFrom + "\r\n", 250);
    for (const auto& rcpt : composed.rcptTo) {
      if (!ok) break;
      // 251 (will forward) is an acceptance as well.
      ok = channel_.SendCommand("RCPT TO:" + rcpt + "\r\n");
      if (ok) {
        int code = channel_.ReceiveSmtpReply();
        // ExpectReplyCode is called only when the code is not 251, and a rejected recipient stops
        // the message before DATA.
        ok = code == 251 || channel_.ExpectReplyCode(code, 250);
        if (!ok && code != 0) channel_.LogReplyText();
      }
    }
    // composed.data already ends with CR LF, so ".\r\n" is the end-of-data line; the 250 after it
    // is the server's acceptance of the message.
    ok = ok && Send("DATA\r\n", 354) && channel_.SendCommand(composed.data) && Send(".\r\n", 250);
    if (!ok) break;  // the message stays in the Outbox as it was

    // Accepted: read, no longer unsent, and moved to Sent Items.
    std::vector<mapi::SPropValue> flags;
    std::uint32_t value = mapi::MSGFLAG_READ;
    if (mapi::SUCCEEDED(message->GetProps({mapi::PR_MESSAGE_FLAGS}, 0, flags)) && !flags.empty() && flags[0].Long())
      value = (*flags[0].Long() | mapi::MSGFLAG_READ) & ~mapi::MSGFLAG_UNSENT;
    bool moved = mapi::SUCCEEDED(message->SetProps({mapi::PropLong(mapi::PR_MESSAGE_FLAGS, value)})) &&
                 mapi::SUCCEEDED(message->SaveChanges(0));
    // The open message is released after its changes are saved and before the Outbox moves it by
    // entry ID.
    message.reset();
    moved = moved && mapi::SUCCEEDED(folders->outbox->CopyMessages({folders->waiting[i]}, *folders->sent, mapi::MESSAGE_MOVE));
    // Log lines name the last recipient in table order, or nothing when there is none.
    std::string last = composed.rcptTo.empty() ? std::string() : composed.rcptTo.back();
    if (!moved) {
      // Sent, but still in the Outbox: ending here keeps a second run from sending it again
      // unnoticed.
      Log("ERROR: The message to " + last + " was sent but could not be moved to Sent Items!");
      // The message did go out, so it is counted in sent even though the run fails.
      ++result.sent;
      ok = false;
      break;
    }
    ++result.sent;
    Log("SEND - message to " + last + " sent");
  }

  if (ok) {
    // RSET must answer 250 before QUIT; a QUIT reply other than 221 is only logged and does not
    // fail the run.
    ok = Send("RSET\r\n", 250);
    if (ok) {
      if (channel_.SendCommand("QUIT\r\n")) {
        int code = channel_.ReceiveSmtpReply();
        if (code != 221) channel_.LogReplyText();
      }
      channel_.Close();
      Log("SEND - disconnected - " + std::to_string(taken) + " messages sent");
    }
  }
  if (!ok) {
    // A failed run says goodbye only when the person asked to stop.
    if (shared_.abortRequested && channel_.IsOpen()) {
      if (channel_.SendCommand("QUIT\r\n")) channel_.ReceiveSmtpReply();
    }
    channel_.Close();
  }
  // The shared abort flag is cleared here only when no POP3 worker is running.
  if (!shared_.pop3WorkerRunning) shared_.abortRequested = false;
  // Success needs a clean session and every waiting message sent; a run that ended early always
  // reports false.
  result.ok = ok && result.sent == result.waiting;
  return result;
}

}  // namespace msift::smtp
