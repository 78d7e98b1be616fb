#pragma once
// The POP3 session: "Get Mail" connects, logs in (plain or APOP), lists the mailbox, decides
// which messages are new by the account's seen-ids file and shows the headers of the others;
// the connection then idles, kept alive by NOOP. "Perform" retrieves the messages marked for
// receiving into the device message store, deletes the ones marked for deletion, and quits.
//
// The runs execute on worker threads started by the mailbox view; the session reaches the
// person only through its SessionView, which the view implements with blocking calls onto its
// own thread. Nothing here draws.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msift/message/header_entry.h"
#include "msift/accounts/accounts.h"
#include "msift/transport/channel.h"

namespace msift::pop3 {

using message::HeaderEntry;

// What the session needs from the mailbox view besides log lines, progress and message boxes.
class SessionView : public transport::Reporter {
 public:
  // A listing is ready: show these entries as the header list and size its columns.
  virtual void FillList(const std::vector<HeaderEntry>& entries) = 0;
  // The POP3 channel has closed: empty the list, and restart the cyclic check when it is on.
  virtual void ChannelClosed() = 0;
  // The keep-alive timer (NOOP while the listing is shown).
  virtual void StartKeepAlive(unsigned milliseconds) = 0;
  virtual void StopKeepAlive() = 0;
};

// The account a run works for. An empty name means there is no account.
struct RunSettings {
  std::string accountName;
  accounts::AccountSettings account;
  bool autoconnection = true;
};

// The period of the keep-alive timer for a time-out: 20 s below 31 s, else 15 s less than it.
unsigned KeepAlivePeriod(std::uint32_t timeoutSeconds);

class Session {
 public:
  // `ansiCodePage` 0: the device's.
  Session(transport::SharedState& shared, SessionView& view, unsigned ansiCodePage = 0);

  // The two worker runs. Each ends with the progress dialog closed; a failed run closes the
  // channel (politely, with QUIT, when the person asked to abort).
  // True when the listing was made (the channel stays open when it shows messages).
  bool GetMailRun(const RunSettings& settings);
  // Perform works with the account's settings as they are when it starts (`current`), not as
  // they were at Get Mail. Deletions are logged only when the server accepted QUIT.
  struct PerformResult {
    int received = 0;        // messages stored
    bool completed = false;  // no step failed and the server accepted QUIT
  };
  PerformResult PerformRun(const accounts::AccountSettings& current);

  // Whether commands may go out in batches when the server's CAPA lists PIPELINING (on by
  // default; off, every command waits for its reply, as with a server that does not list it).
  // Takes effect at the next Get Mail.
  void SetPipeliningAllowed(bool allowed) { pipeliningAllowed_ = allowed; }
  // Whether the open channel sends commands in batches.
  bool Pipelining() const { return pipelining_; }
  // How many fetch commands may wait for their replies at once. A command is about a dozen
  // bytes, so a full window stays far inside any socket buffer: the server never has to stop
  // reading commands while its replies wait for us, and we never block writing them.
  static constexpr std::size_t kPipelineWindow = 128;

  // QUIT and close, when the channel is open.
  void Disconnect();
  // One keep-alive tick: NOOP while the channel is open (and no worker uses it).
  void KeepAliveTick();

  bool IsOpen() const { return channel_.IsOpen(); }
  // The messages shown in the list, in list order. The view edits their marks while no worker
  // runs.
  std::vector<HeaderEntry>& Displayed() { return displayed_; }
  const std::vector<HeaderEntry>& Displayed() const { return displayed_; }
  std::uint32_t TotalCount() const { return totalCount_; }
  std::uint32_t SeenCount() const { return seenCount_; }
  const RunSettings& Settings() const { return settings_; }
  const transport::MailChannel& Channel() const { return channel_; }

 private:
  enum class RunEnd { NothingToClose, Failed, Succeeded };
  RunEnd ListMailbox();
  bool LogIn(const std::string& greeting);
  bool Command(const std::string& text, std::string_view terminator, bool reportProgress = false);
  void UnsupportedFormat(std::string_view command);
  std::optional<std::string> DecodedHeader(std::string_view top, std::string_view name) const;
  void CloseChannel();
  bool StoreIsDurable();
  void Log(std::string_view ascii);

  transport::SharedState& shared_;
  SessionView& view_;
  unsigned codePage_;
  transport::MailChannel channel_;
  RunSettings settings_;
  std::uint32_t totalCount_ = 0;
  std::uint32_t seenCount_ = 0;
  std::vector<HeaderEntry> displayed_;
  bool pipeliningAllowed_ = true;
  bool pipelining_ = false;
};

// The seen-ids file of an account on the device: its text ("" when missing), and writing it
// whole (the program folder is created when missing).
std::string ReadSeenIdFile(std::string_view account, unsigned ansiCodePage);
bool WriteSeenIdFile(std::string_view account, std::string_view text, unsigned ansiCodePage);
// Deletes the file (when its account is deleted).
void DeleteSeenIdFile(std::string_view account, unsigned ansiCodePage);

}  // namespace msift::pop3
