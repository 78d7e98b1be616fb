/*
 * Implements the mail channel and its helpers. These cover the mapping between stored secure
 * modes, combo-box entries and default ports, and getting a shared internet data connection. They
 * also open the socket with the TLS mode the endpoint asks for and check server certificates by
 * trust on first use. Sending goes through SendCommand, and replies come back through one buffer
 * in which bytes past a reply's end are carried into the next reply. Open must succeed before
 * sending or receiving, SwitchToTls belongs after the server's yes to STLS or STARTTLS, and Close
 * may be called in any state.
 */
#include "msift/transport/channel.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "msift/accounts/accounts.h"
#include "msift/transport/replies.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace msift::transport {

namespace {

// Any internet address selects the internet destination network.
constexpr std::string_view kInternetProbeUrl = "http://www.example.com/";
// How many bytes of a refused POP3 reply CheckOkReply copies into the log.
constexpr std::size_t kCheckReplyLogChars = 38;
// How many bytes of an unexpected SMTP reply ExpectReplyCode copies into the log.
constexpr std::size_t kExpectReplyLogChars = 254;

}  // namespace

// Stored values 1 and 2 are the enum's own numbers; anything else, such as 7 or 0, gives Regular.
SecureMode SecureModeFromValue(std::uint32_t value) {
  switch (value) {
    case 1: return SecureMode::DedicatedPort;
    case 2: return SecureMode::RegularPort;
    default: return SecureMode::Regular;
  }
}

// Entry order differs from the enum: entry 1 is RegularPort (value 2) and entry 2 is DedicatedPort
// (value 1); this text list, SecureModeOfEntry and EntryOfSecureMode must stay in step.
std::u16string_view SecureModeEntryText(int index) {
  switch (index) {
    case 1: return u"Secure to regular port";
    case 2: return u"Secure to dedicated port";
    default: return u"Regular";
  }
}

SecureMode SecureModeOfEntry(int index) {
  switch (index) {
    case 1: return SecureMode::RegularPort;
    case 2: return SecureMode::DedicatedPort;
    default: return SecureMode::Regular;
  }
}

// The inverse of SecureModeOfEntry, so EntryOfSecureMode(SecureModeOfEntry(i)) is i for 0 to 2.
int EntryOfSecureMode(SecureMode mode) {
  switch (mode) {
    case SecureMode::RegularPort: return 1;
    case SecureMode::DedicatedPort: return 2;
    default: return 0;
  }
}

// Only DedicatedPort changes the port, because RegularPort starts in the clear on the regular
// port: POP3 RegularPort gives "110", SMTP DedicatedPort gives "465".
std::string_view DefaultPort(SecureMode mode, Side side) {
  if (side == Side::Pop3) return mode == SecureMode::DedicatedPort ? "995" : "110";
  return mode == SecureMode::DedicatedPort ? "465" : "25";
}

// The shared mutex is held for the whole wait, so a second worker calling here blocks until the
// first has its answer, then finds the connection connected and returns at once.
bool EnsureInternetConnection(SharedState& shared) {
  using namespace platform::connmgr;
  std::lock_guard lock(shared.mutex);
  if (shared.connection && shared.connection->Status() == CONNMGR_STATUS_CONNECTED) return true;
  ConnectionInfo info;
  info.params = CONNMGR_PARAM_GUIDDESTNET;
  info.priority = CONNMGR_PRIORITY_USERINTERACTIVE;
  // When the probe URL cannot be mapped to a destination network, the generic internet network is
  // asked for.
  info.destination = MapUrl(kInternetProbeUrl).value_or(InternetNetwork());
  // The kept connection is not connected, so it is released before a new one replaces it.
  if (shared.connection) shared.connection->Release(0);
  shared.connection = EstablishConnection(info);
  std::uint32_t status;
  do {
    shared.connection->Wait();
    status = shared.connection->Status();
  } while (status == CONNMGR_STATUS_WAITINGCONNECTION && !shared.abortRequested);
  return status == CONNMGR_STATUS_CONNECTED;
}

// A code page of 0 selects the device's ANSI code page.
MailChannel::MailChannel(Side side, SharedState& shared, Reporter& reporter, unsigned ansiCodePage)
    : side_(side),
      shared_(shared),
      reporter_(reporter),
      codePage_(ansiCodePage ? ansiCodePage : platform::machine::Machine::Device().AnsiCodePage()) {}

MailChannel::~MailChannel() {
  if (socket_) socket_->Close();
}

void MailChannel::Log(std::u16string_view text) { reporter_.AppendLog(text); }

void MailChannel::LogAnsi(std::string_view text) { reporter_.AppendLog(platform::text::AnsiToWide(text, codePage_)); }

// Always a value: 60 seconds gives 60000 ms, and 0 seconds gives 0 ms.
std::optional<std::chrono::milliseconds> MailChannel::Timeout() const {
  return std::chrono::milliseconds(std::chrono::seconds(endpoint_.timeoutSeconds));
}

OpenResult MailChannel::Open(const Endpoint& endpoint) {
  using platform::net::TlsMode;
  // Stored first because Timeout and CheckCertificate read the endpoint during this call.
  endpoint_ = endpoint;
  if (!platform::net::Startup()) return OpenResult::NotStarted;

  // Built now but logged only after the greeting has passed its check.
  std::u16string status = side_ == Side::Pop3 ? u"Connected to " : u"SEND - connected to ";
  status += platform::text::AnsiToWide(endpoint.server, codePage_);
  if (endpoint.mode != SecureMode::Regular) status += u" (secure)";

  auto addresses = platform::net::Resolve(endpoint.server, endpoint.port);
  if (!addresses) {
    Log(u"ERROR: Couldn't get address!");
    return OpenResult::Failed;
  }
  // Only the first resolved address is used, here and for the peer address in SendCommand.
  addresses_ = std::move(*addresses);
  socket_ = std::make_unique<platform::net::Socket>();
  // Without a socket nothing is connected, and the greeting read below fails with the
  // time-out message.
  if (socket_->Create(addresses_.front())) {
    // DedicatedPort handshakes at once; RegularPort stays plain until SwitchToTls.
    TlsMode tls = endpoint.mode == SecureMode::DedicatedPort ? TlsMode::FromFirstByte
                  : endpoint.mode == SecureMode::RegularPort ? TlsMode::Deferred
                                                             : TlsMode::None;
    socket_->SetTls(tls, endpoint.server);  // no policy: every certificate is accepted here
    if (!socket_->Connect(addresses_.front(), Timeout())) {
      socket_->Close();
      Log(u"ERROR: Unable to connect!");
      return OpenResult::Failed;
    }
    // In RegularPort mode the socket is not yet secure here, so its certificate is checked later
    // by SwitchToTls.
    if (socket_->IsSecure() && !CheckCertificate()) {
      socket_->Close();
      return OpenResult::Failed;
    }
  }

  try {
    // Leftover data from an earlier connection must not be taken as the new greeting.
    reply_.clear();
    pending_.clear();
    SetCapacity(kInitialCapacity);
  } catch (const std::bad_alloc&) {
    reporter_.ShowMessageBox(u"Not enough memory", u"ERROR", platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
    return OpenResult::NotStarted;
  }

  // A POP3 greeting is one CR LF line starting "+OK"; an SMTP greeting must carry code 220.
  bool greeted = side_ == Side::Pop3 ? ReceiveUntil(kLineEnd, false) && CheckOkReply()
                                     : ExpectReplyCode(ReceiveSmtpReply(), 220);
  if (!greeted) return OpenResult::Failed;
  Log(status);
  // An abort noticed after the greeting still returns Failed, so the caller closes the channel.
  if (shared_.abortRequested) return OpenResult::Failed;
  return OpenResult::Open;
}

bool MailChannel::SwitchToTls() {
  // Bytes that came in the clear behind the server's yes would otherwise be read as if they had
  // come over the secure channel.
  if (!pending_.empty() || !socket_ || !socket_->StartTls(Timeout())) {
    Log(u"ERROR: Secure connection failed!");
    return false;
  }
  // After a successful handshake the certificate is checked exactly as in Open.
  return CheckCertificate();
}

namespace {
// A function-local static shared by every channel, so the registry read and the first save cannot
// interleave between the POP3 and SMTP workers.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

bool MailChannel::CheckCertificate() {
  auto certificate = socket_->PeerCertificate();
  // A connection with no peer certificate passes without logging or comparison.
  if (!certificate) return true;
  bool isNew;
  {
    std::lock_guard lock(shared_.mutex);
    // The key joins server, port and fingerprint, so each certificate of each server and port is
    // logged once per process, while the registry comparison below still runs every time.
    isNew = shared_.shownCertificates.insert(endpoint_.server + ":" + endpoint_.port + " " + certificate->sha256).second;
  }
  if (isNew) LogAnsi("Server certificate SHA-256 " + certificate->sha256);
  // Without an account nothing is remembered, and every certificate passes.
  if (endpoint_.account.empty()) return true;

  // Trust on first use: every certificate is accepted (self-signed servers are the rule), but
  // the first one accepted for the account is remembered, and another one later is a warning
  // the person must answer; No, the default, stops unattended runs.
  auto& hive = platform::machine::Machine::Device().Registry();
  const bool smtp = side_ == Side::Smtp;
  std::string accepted;
  {
    std::lock_guard lock(RegistryMutex());  // the POP3 and SMTP workers may both be here
    accepted = accounts::LoadAcceptedCertificate(hive, endpoint_.account, smtp, codePage_);
    // Saved under the same lock as the read, so of two workers racing here only one records the
    // first certificate.
    if (accepted.empty()) accounts::SaveAcceptedCertificate(hive, endpoint_.account, smtp, certificate->sha256, codePage_);
  }
  // The first certificate seen, or the one stored before, is accepted without asking.
  if (accepted.empty() || accepted == certificate->sha256) return true;
  LogAnsi(std::string(smtp ? "SEND - " : "") + "WARNING: The server certificate has changed! SHA-256 " +
          certificate->sha256 + ", accepted before " + accepted);
  std::u16string question = u"The certificate of " + platform::text::AnsiToWide(endpoint_.server, codePage_) +
                            u" is not the one accepted before. Someone may be reading this connection.\n\n"
                            u"SHA-256 now: " + platform::text::AnsiToWide(certificate->sha256, codePage_) +
                            u"\nSHA-256 before: " + platform::text::AnsiToWide(accepted, codePage_) +
                            u"\n\nDo you want to go on and accept the new certificate?";
  int answer = reporter_.ShowMessageBox(
      question, u"WARNING", platform::ui::MB_YESNO | platform::ui::MB_ICONWARNING | platform::ui::MB_DEFBUTTON2);
  // Any answer other than Yes, including a closed box, refuses the connection.
  if (answer != platform::ui::IDYES) {
    LogAnsi(std::string(smtp ? "SEND - " : "") + "ERROR: The changed server certificate was not accepted!");
    return false;
  }
  std::lock_guard lock(RegistryMutex());
  // Yes replaces the stored fingerprint, so the new certificate is the one compared next time.
  accounts::SaveAcceptedCertificate(hive, endpoint_.account, smtp, certificate->sha256, codePage_);
  return true;
}

bool MailChannel::SendCommand(std::string_view text) {
  // Only the SMTP side skips empty texts; an empty POP3 text still goes to the socket.
  if (side_ == Side::Smtp && text.empty()) return true;
  bool sent = false;
  if (socket_ && socket_->IsCreated()) {
    auto result = socket_->Send(text);
    // A partial send counts as a failure.
    sent = result.status == platform::net::IoStatus::Ok && result.bytes == text.size();
  }
  if (!sent) {
    Log(u"ERROR: Couldn't send the data!");
    return false;
  }
  peerAddress_ = platform::net::NumericHost(addresses_.front());
  return true;
}

void MailChannel::SetCapacity(std::size_t bytes) {
  // Clamped to 1 through kMaxReply: 0 becomes 1 and 2^31 becomes 2^30. Only reserved;
  // ReceiveSequence sizes the buffer itself.
  capacity_ = std::min(std::max<std::size_t>(bytes, 1), kMaxReply);
  reply_.reserve(capacity_);
}

template <typename Complete>
MailChannel::Received MailChannel::ReceiveSequence(bool reportProgress, Complete complete) {
  using platform::net::IoStatus;
  // Bytes that came behind the previous reply (answers to commands sent in a batch) begin
  // this one.
  std::string carried = std::move(pending_);
  // The moved-from string is cleared so its state is defined whatever the move left.
  pending_.clear();
  reply_.clear();
  std::size_t length = carried.size();
  // The reply ends where `complete` says; what follows is kept for the next one.
  auto finish = [&](std::size_t end) {
    // With 120 bytes received and a reply ending at 80, bytes 80 to 119 become pending_ and reply_
    // keeps 80.
    pending_.assign(reply_.data() + end, length - end);
    reply_.resize(end);
    return Received::Complete;
  };
  try {
    // reply_ is sized as working space and `length` counts its valid bytes; with capacity 1 and
    // nothing carried, it holds 10000.
    reply_.resize(std::max({capacity_, kInitialCapacity, length}));
    if (length) {
      carried.copy(reply_.data(), length);
      // Carried bytes are checked first, so a reply already received in a batch completes without
      // touching the socket.
      if (std::size_t end = complete(std::string_view(reply_.data(), length))) return finish(end);
    }
  } catch (const std::bad_alloc&) {
    reply_.clear();
    reply_.shrink_to_fit();
    reporter_.ShowMessageBox(u"Not enough memory", u"ERROR", platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
    return Received::Failed;
  }
  if (!socket_ || !socket_->IsCreated()) {
    reply_.clear();
    Log(u"ERROR: Server hasn't responded");
    return Received::Failed;
  }
  IoStatus ready = socket_->WaitReadable(Timeout());
  if (ready != IoStatus::Ok) {
    reply_.clear();
    Log(ready == IoStatus::TimedOut ? u"ERROR: Server hasn't responded" : u"ERROR: Couldn't receive the data!");
    return Received::Failed;
  }
  // Later waits of the sequence are bounded by the same time-out, so a server that stalls in
  // the middle of a reply cannot hold the worker for ever (a time-out of 0 means no limit here).
  std::optional<std::chrono::milliseconds> midReply = std::nullopt;
  if (endpoint_.timeoutSeconds > 0) midReply = Timeout();

  try {
    for (;;) {
      if (length == reply_.size()) {
        // A reply larger than the buffer is received whole: the buffer grows.
        if (reply_.size() >= kMaxReply) {
          reply_.clear();
          Log(u"ERROR: Server reply is too large!");
          return Received::Failed;
        }
        // Doubling from 10000 gives 20000, 40000 and so on, capped at 2^30; capacity_ follows so
        // the next sequence starts at the grown size.
        reply_.resize(std::min(reply_.size() * 2, kMaxReply));
        capacity_ = reply_.size();
      }
      auto got = socket_->Receive(reply_.data() + length, reply_.size() - length, midReply);
      if (got.status == IoStatus::Ok) {
        length += got.bytes;
        if (reportProgress) reporter_.Progress(static_cast<std::uint32_t>(got.bytes), progress::kAddBytes);
        if (std::size_t end = complete(std::string_view(reply_.data(), length))) return finish(end);
        continue;
      }
      // On a close the bytes received so far stay in reply_, but the result tells the caller they
      // are not a whole reply.
      reply_.resize(length);
      if (got.status == IoStatus::Closed) return Received::Closed;
      Log(got.status == IoStatus::TimedOut ? u"ERROR: Server hasn't responded" : u"ERROR: Couldn't receive the data!");
      return Received::Failed;
    }
  } catch (const std::bad_alloc&) {
    reply_.clear();
    reply_.shrink_to_fit();
    reporter_.ShowMessageBox(u"Not enough memory", u"ERROR", platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
    return Received::Failed;
  }
}

bool MailChannel::ReceiveUntil(std::string_view terminator, bool reportProgress) {
  std::size_t textLength = 0;
  // FirstPop3Reply gives the reply's end including the terminator and the length of its text
  // before it.
  auto received = ReceiveSequence(reportProgress, [terminator, &textLength](std::string_view data) -> std::size_t {
    auto bounds = FirstPop3Reply(data, terminator);
    if (!bounds) return 0;
    textLength = bounds->text;
    return bounds->end;
  });
  if (received == Received::Failed) return false;
  if (received == Received::Closed) {
    // A reply cut short by the server going away is not a reply: a half message must never
    // be taken for a whole one.
    Log(u"ERROR: Server closed the connection!");
    return false;
  }
  // Keeps only the text, dropping the terminator that `finish` left in.
  reply_.resize(textLength);
  return true;
}

bool MailChannel::CheckOkReply() {
  if (IsOkReply(reply_)) return true;
  Log(u"ERROR: Server send error data!");
  LogAnsi(std::string_view(reply_).substr(0, kCheckReplyLogChars));
  return false;
}

int MailChannel::ReceiveSmtpReply() {
  int code = 0;
  auto received = ReceiveSequence(false, [&code](std::string_view data) -> std::size_t {
    code = SmtpReplyCode(data);
    // As soon as a code can be read, all data received counts as the reply, so nothing is carried
    // to the next one.
    return code != 0 ? data.size() : 0;
  });
  // 0 also stands for a closed connection, which SMTP treats as failure like any other.
  if (received != Received::Complete) return 0;
  // Drops the final line end's bytes from the reply.
  reply_.resize(reply_.size() - kLineEnd.size());
  return code;
}

bool MailChannel::ExpectReplyCode(int code, int expected) {
  if (code == expected) return true;
  Log(u"ERROR: Server send error data!");
  LogAnsi(std::string_view(reply_).substr(0, kExpectReplyLogChars));
  return false;
}

void MailChannel::LogReplyText() { LogAnsi(reply_); }

void MailChannel::Close() {
  reply_.clear();
  pending_.clear();
  // Frees the buffer's memory; capacity 0 lets the next Open set kInitialCapacity again.
  reply_.shrink_to_fit();
  capacity_ = 0;
  if (socket_ && socket_->IsCreated()) {
    socket_->Shutdown();
    socket_->Close();
  }
  socket_.reset();
  addresses_.clear();
  // Each side reads the other side's flag; the socket library and data connection stay while the
  // other worker may still use them.
  bool otherRunning = side_ == Side::Pop3 ? shared_.smtpWorkerRunning.load() : shared_.pop3WorkerRunning.load();
  if (!otherRunning) {
    platform::net::Cleanup();
    std::lock_guard lock(shared_.mutex);
    if (shared_.connection) {
      shared_.connection->Release(0);  // not kept for later
      shared_.connection.reset();
    }
  }
}

bool MailChannel::IsOpen() const { return socket_ && socket_->IsCreated(); }

}  // namespace msift::transport
