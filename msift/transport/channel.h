#pragma once
// The mail channel: one TCP connection to a POP3 or SMTP server, secure where the account
// asks for it, with one receive buffer. The POP3 session and the SMTP sender drive it from
// their worker threads; everything they want to show goes through a Reporter, which the
// mailbox view implements by blocking calls onto its own thread.
//
// Errors are logged with fixed texts beginning "ERROR: " and returned as false (or 0); nothing
// here throws.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/connmgr/connmgr.h"
#include "platform/net/net.h"

namespace msift::transport {

// How a side talks to its server (registry values "SSL" and "SMTP SSL").
enum class SecureMode : int {
  Regular = 0,        // plain TCP
  DedicatedPort = 1,  // TLS from the first byte
  RegularPort = 2,    // plain start, TLS after STLS / STARTTLS
};

enum class Side { Pop3, Smtp };

// A stored number as a mode; anything unknown is Regular.
SecureMode SecureModeFromValue(std::uint32_t value);
// The connection combo boxes list "Regular", "Secure to regular port", "Secure to dedicated
// port" (index 0, 1, 2): index 1 is mode 2 and index 2 is mode 1.
inline constexpr int kSecureModeEntries = 3;
std::u16string_view SecureModeEntryText(int index);
SecureMode SecureModeOfEntry(int index);
int EntryOfSecureMode(SecureMode mode);
// The port a mode uses unless told otherwise: POP3 "110"/"995"/"110", SMTP "25"/"465"/"25".
std::string_view DefaultPort(SecureMode mode, Side side);

// UM_PROGRESS events: bits 0-1 the action, bit 2 "message" (else "header"), bit 3 "next item".
namespace progress {
inline constexpr std::uint32_t kOpen = 0;
inline constexpr std::uint32_t kAddBytes = 1;
inline constexpr std::uint32_t kClose = 2;
inline constexpr std::uint32_t kFinal = 3;
inline constexpr std::uint32_t kActionMask = 3;
inline constexpr std::uint32_t kMessageKind = 1u << 2;
inline constexpr std::uint32_t kNextItem = 1u << 3;
}  // namespace progress

// What channels and sessions show to the person.
class Reporter {
 public:
  virtual ~Reporter() = default;
  // One log line (the view adds the time).
  virtual void AppendLog(std::u16string_view text) = 0;
  // A progress event: `number` and `event` as UM_PROGRESS carries them.
  virtual void Progress(std::uint32_t number, std::uint32_t event) = 0;
  // A message box (styles and answers of platform/ui).
  virtual int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned style) = 0;
};

// What the two channels share: the data connection, whose workers run, the abort request, and
// the server certificates already shown in the log.
struct SharedState {
  std::mutex mutex;  // guards connection and shownCertificates
  std::unique_ptr<platform::connmgr::Connection> connection;
  std::set<std::string> shownCertificates;  // "server:port fingerprint"
  std::atomic<bool> pop3WorkerRunning{false};
  std::atomic<bool> smtpWorkerRunning{false};
  std::atomic<bool> abortRequested{false};
};

// Makes sure a data connection is there, asking the connection manager for one to the
// internet when the kept one is not connected. False when none came (the caller logs
// "Could not establish Internet connection!"). An abort request ends the wait.
bool EnsureInternetConnection(SharedState& shared);

// Where a side connects (the account's settings for that side).
struct Endpoint {
  std::string server;
  std::string port;
  SecureMode mode = SecureMode::Regular;
  unsigned timeoutSeconds = 60;
  // The account whose first accepted server certificate is remembered and compared with later
  // ones (trust on first use); empty: none is.
  std::string account;
};

enum class OpenResult { NotStarted, Failed, Open };

class MailChannel {
 public:
  static constexpr std::size_t kInitialCapacity = 10000;
  // A reply may grow the buffer up to this size; a larger one is refused.
  static constexpr std::size_t kMaxReply = std::size_t(1) << 30;

  // `ansiCodePage` converts protocol text for the log (0: the device's code page).
  MailChannel(Side side, SharedState& shared, Reporter& reporter, unsigned ansiCodePage = 0);
  ~MailChannel();
  MailChannel(const MailChannel&) = delete;
  MailChannel& operator=(const MailChannel&) = delete;

  // Resolves, connects (TLS from the first byte in DedicatedPort mode), and reads and checks
  // the greeting, which then is the current reply. Logs "Connected to %s" (POP3) or
  // "SEND - connected to %s" (SMTP), with " (secure)" for the secure modes. NotStarted:
  // nothing to close; Failed: the caller closes the channel.
  OpenResult Open(const Endpoint& endpoint);
  // The TLS handshake after the server accepted STLS or STARTTLS. Logs
  // "ERROR: Secure connection failed!" when it fails, and refuses when the server sent more
  // than its yes in the clear.
  bool SwitchToTls();

  // Sends the whole text; false (logged "ERROR: Couldn't send the data!") when it could not.
  // On the SMTP side an empty text is not sent and counts as success.
  bool SendCommand(std::string_view text);

  // POP3: receives one reply ending in `terminator` into the buffer (which grows as needed)
  // and cuts the terminator off. Bytes received behind it are kept as the start of the next
  // reply, so the replies to commands sent in a batch are read one by one. With
  // `reportProgress`, each chunk's size is a progress event.
  bool ReceiveUntil(std::string_view terminator, bool reportProgress);
  // POP3: whether the current reply says "+OK"; logs the error and the reply's start if not.
  bool CheckOkReply();

  // SMTP: receives one complete reply and returns its code, or 0 on failure.
  int ReceiveSmtpReply();
  // SMTP: whether `code` is `expected`; logs the error and the reply if not.
  bool ExpectReplyCode(int code, int expected);
  // SMTP: the whole current reply as one log line.
  void LogReplyText();

  // Frees the buffer and closes the connection. When the other side's worker is not running
  // the socket library is cleaned up and the data connection released. Any state is fine.
  void Close();

  bool IsOpen() const;
  Side ServerSide() const { return side_; }
  // The current reply, without its terminator (the greeting after Open).
  const std::string& Reply() const { return reply_; }
  std::string& Reply() { return reply_; }
  // Replaces the buffer by one of this capacity (the size the next reply is expected to need).
  void SetCapacity(std::size_t bytes);
  std::size_t Capacity() const { return capacity_; }
  // The server's numeric address, refreshed after each successful send.
  const std::string& PeerAddress() const { return peerAddress_; }
  const Endpoint& Server() const { return endpoint_; }

 private:
  // One receive sequence: waits for the first bytes within the time-out, then appends chunks
  // until `complete` returns the reply's end (0 while it is not whole).
  enum class Received { Complete, Closed, Failed };
  template <typename Complete>
  Received ReceiveSequence(bool reportProgress, Complete complete);
  std::optional<std::chrono::milliseconds> Timeout() const;
  bool CheckCertificate();
  void Log(std::u16string_view text);
  void LogAnsi(std::string_view text);

  Side side_;
  SharedState& shared_;
  Reporter& reporter_;
  unsigned codePage_;
  Endpoint endpoint_;
  std::unique_ptr<platform::net::Socket> socket_;
  std::vector<platform::net::Address> addresses_;
  std::string reply_;
  std::string pending_;  // received behind the current reply: the next reply's start
  std::size_t capacity_ = 0;
  std::string peerAddress_;
};

}  // namespace msift::transport
