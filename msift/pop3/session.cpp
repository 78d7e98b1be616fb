#include "msift/pop3/session.h"

#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "msift/message/mime.h"
#include "msift/message/store_writer.h"
#include "msift/pop3/protocol.h"
#include "msift/transport/replies.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace msift::pop3 {

using transport::kLineEnd;
using transport::kMultiLineEnd;
namespace progress = transport::progress;

namespace {

constexpr std::size_t kReplyReserve = 10000;

std::optional<std::filesystem::path> SeenIdHostPath(std::string_view account, unsigned codePage) {
  auto path = platform::machine::Machine::Device().Files().Resolve(accounts::SeenUidFilePath(account, codePage));
  if (!path.ok()) return std::nullopt;
  return path.value();
}

}  // namespace

std::string ReadSeenIdFile(std::string_view account, unsigned codePage) {
  auto path = SeenIdHostPath(account, codePage);
  if (!path) return {};
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteSeenIdFile(std::string_view account, std::string_view text, unsigned codePage) {
  auto& files = platform::machine::Machine::Device().Files();
  if (!files.CreateDirectories(accounts::kProgramFolder)) return false;
  auto path = SeenIdHostPath(account, codePage);
  if (!path) return false;
  // Written beside and renamed into place, so a crash never leaves half a file.
  std::filesystem::path temp = *path;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temp, *path, error);
  return !error;
}

void DeleteSeenIdFile(std::string_view account, unsigned codePage) {
  if (auto path = SeenIdHostPath(account, codePage)) {
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
  }
}

unsigned KeepAlivePeriod(std::uint32_t timeoutSeconds) {
  if (timeoutSeconds < 31) return 20000;
  return timeoutSeconds * 1000u - 15000u;
}

Session::Session(transport::SharedState& shared, SessionView& view, unsigned ansiCodePage)
    : shared_(shared),
      view_(view),
      codePage_(ansiCodePage ? ansiCodePage : platform::machine::Machine::Device().AnsiCodePage()),
      channel_(transport::Side::Pop3, shared, view, codePage_) {}

void Session::Log(std::string_view ascii) { view_.AppendLog(platform::text::AnsiToWide(ascii, codePage_)); }

bool Session::Command(const std::string& text, std::string_view terminator, bool reportProgress) {
  return channel_.SendCommand(text) && channel_.ReceiveUntil(terminator, reportProgress) && channel_.CheckOkReply();
}

void Session::UnsupportedFormat(std::string_view command) {
  Log("ERROR: Server send unsupported format! Last command " + std::string(command));
  Log("last command " + std::string(command));
}

bool Session::GetMailRun(const RunSettings& settings) {
  settings_ = settings;
  RunEnd end = ListMailbox();
  view_.Progress(0, progress::kClose);
  if (end == RunEnd::Succeeded) return true;
  if (end == RunEnd::NothingToClose) return false;
  if (shared_.abortRequested)
    Disconnect();
  else
    CloseChannel();
  return false;
}

Session::RunEnd Session::ListMailbox() {
  const auto& account = settings_.account;
  if (settings_.autoconnection && !transport::EnsureInternetConnection(shared_)) {
    Log("Could not establish Internet connection!");
    return RunEnd::NothingToClose;
  }
  if (settings_.accountName.empty()) {
    Log("ERROR: Create account!");
    return RunEnd::NothingToClose;
  }
  transport::Endpoint endpoint{account.server, account.port, transport::SecureModeFromValue(account.ssl), account.timeout,
                               settings_.accountName};
  switch (channel_.Open(endpoint)) {
    case transport::OpenResult::NotStarted: return RunEnd::NothingToClose;
    case transport::OpenResult::Failed: return RunEnd::Failed;
    case transport::OpenResult::Open: break;
  }
  std::string greeting = channel_.Reply();
  if (endpoint.mode == transport::SecureMode::RegularPort) {
    if (!Command("STLS\r\n", kLineEnd) || !channel_.SwitchToTls()) return RunEnd::Failed;
  }
  if (!LogIn(greeting)) return RunEnd::Failed;
  pipelining_ = false;
  if (pipeliningAllowed_) {
    // A server that does not know CAPA says -ERR: then every command waits for its reply.
    if (!channel_.SendCommand("CAPA\r\n") || !channel_.ReceiveUntil(kMultiLineEnd, false)) return RunEnd::Failed;
    UnstuffDots(channel_.Reply());
    pipelining_ = transport::IsOkReply(channel_.Reply()) && ListsPipelining(channel_.Reply());
  }

  // With pipelining the three listing commands go out together; each reply is read and judged
  // as when it was asked for alone.
  if (pipelining_ && !channel_.SendCommand("STAT\r\nLIST\r\nUIDL\r\n")) return RunEnd::Failed;
  auto ask = [this](const std::string& text, std::string_view terminator) {
    if (pipelining_) return channel_.ReceiveUntil(terminator, false) && channel_.CheckOkReply();
    return Command(text, terminator);
  };
  if (!ask("STAT\r\n", kLineEnd)) return RunEnd::Failed;
  auto count = StatCount(channel_.Reply());
  if (!count) {
    UnsupportedFormat("STAT");
    return RunEnd::Failed;
  }
  totalCount_ = *count;

  // LIST and UIDL must name every message STAT counted.
  if (!ask("LIST\r\n", kMultiLineEnd)) return RunEnd::Failed;
  UnstuffDots(channel_.Reply());
  auto listLines = SplitLines(channel_.Reply());
  if (listLines.size() < std::size_t(totalCount_) + 1) {
    UnsupportedFormat("LIST");
    return RunEnd::Failed;
  }
  std::vector<HeaderEntry> listing;
  try {
    listing.resize(totalCount_);
  } catch (const std::bad_alloc&) {
    view_.ShowMessageBox(u"Not enough memory", u"ERROR", platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
    return RunEnd::Failed;
  }
  for (std::uint32_t i = 0; i < totalCount_; ++i) listing[i].size = ListSize(listLines[i + 1]);

  if (!ask("UIDL\r\n", kMultiLineEnd)) return RunEnd::Failed;
  UnstuffDots(channel_.Reply());
  auto uidLines = SplitLines(channel_.Reply());
  if (uidLines.size() < std::size_t(totalCount_) + 1) {
    UnsupportedFormat("UIDL");
    return RunEnd::Failed;
  }
  std::vector<std::string> uids(totalCount_);
  for (std::uint32_t i = 0; i < totalCount_; ++i) {
    uids[i] = UidOf(uidLines[i + 1]);
    listing[i].uid = uids[i];
  }

  // Mark the seen messages; the file keeps only ids still on the server.
  SeenMatch seen = MatchSeenIds(ReadSeenIdFile(settings_.accountName, codePage_), uids);
  WriteSeenIdFile(settings_.accountName, seen.fileText, codePage_);
  seenCount_ = seen.seenCount;
  for (std::uint32_t i = 0; i < totalCount_; ++i) listing[i].read = seen.seen[i] ? 1 : 0;

  view_.Progress(account.onlyNew ? totalCount_ - seenCount_ : totalCount_, progress::kOpen);
  std::vector<bool> shown(totalCount_, false);
  std::time_t now = std::time(nullptr);
  std::vector<std::uint32_t> wanted;  // the messages whose headers are asked for, in order
  for (std::uint32_t i = 0; i < totalCount_; ++i)
    if (!(account.onlyNew && seen.seen[i])) wanted.push_back(i);
  // TOP commands go out ahead of their replies, up to a window, when the server pipelines;
  // otherwise one at a time.
  const std::size_t window = pipelining_ ? kPipelineWindow : 1;
  std::size_t sent = 0;
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    if (shared_.abortRequested) {
      // The replies already asked for are read and dropped, so QUIT gets its own answer.
      for (; k < sent; ++k)
        if (!channel_.ReceiveUntil(kMultiLineEnd, false)) break;
      return RunEnd::Failed;
    }
    std::string batch;  // one write for the commands that fill the window
    for (; sent < wanted.size() && sent - k < window; ++sent) batch += "TOP " + std::to_string(wanted[sent] + 1) + " 0\r\n";
    if (!batch.empty() && !channel_.SendCommand(batch)) return RunEnd::Failed;
    std::uint32_t i = wanted[k];
    view_.Progress(0, progress::kAddBytes | progress::kNextItem);
    if (!channel_.ReceiveUntil(kMultiLineEnd, true) || !channel_.CheckOkReply()) return RunEnd::Failed;
    std::string& top = channel_.Reply();
    UnstuffDots(top);
    HeaderEntry& entry = listing[i];
    if (auto date = HeaderFirstLine(top, "Date:")) entry.date = std::string(*date);
    if (account.displayMessages) {
      std::int64_t age = entry.date ? MessageAgeDays(*entry.date, now) : 0;
      if (age > std::int64_t(account.days) - 1) {
        entry.date.reset();
        continue;
      }
    }
    entry.number = static_cast<int>(i + 1);
    entry.from = DecodedHeader(top, "From:");
    entry.to = DecodedHeader(top, "To:");
    entry.subject = DecodedHeader(top, "Subject:");
    shown[i] = true;
  }
  view_.Progress(0, progress::kFinal);
  Log(std::to_string(totalCount_) + " messages in the mailbox, " + std::to_string(totalCount_ - seenCount_) + " new");

  displayed_.clear();
  for (std::uint32_t i = 0; i < totalCount_; ++i)
    if (shown[i]) displayed_.push_back(std::move(listing[i]));
  if (account.displayMessages)
    Log(std::to_string(displayed_.size()) + " messages from the last " + std::to_string(account.days) + " days");
  view_.FillList(displayed_);
  view_.StartKeepAlive(KeepAlivePeriod(account.timeout));
  if (displayed_.empty()) Disconnect();
  return RunEnd::Succeeded;
}

bool Session::LogIn(const std::string& greeting) {
  const auto& account = settings_.account;
  if (account.apop) {
    if (!Command(ApopCommand(account.user, account.password, greeting), kLineEnd)) return false;
    Log("authenticated (APOP)");
    return true;
  }
  if (!Command("USER " + account.user + "\r\n", kLineEnd)) return false;
  if (!Command("PASS " + account.password + "\r\n", kLineEnd)) return false;
  Log("authenticated (plain)");
  return true;
}

std::optional<std::string> Session::DecodedHeader(std::string_view top, std::string_view name) const {
  auto firstLine = HeaderFirstLine(top, name);
  if (!firstLine) return std::nullopt;
  std::string decoded = message::DecodeHeaderText(*HeaderFromValue(top, name), true, codePage_);
  if (decoded.empty()) return std::string(*firstLine);
  return decoded;
}

Session::PerformResult Session::PerformRun(const accounts::AccountSettings& current) {
  view_.StopKeepAlive();
  // The account as it is now: what to fetch and where to store it may have changed since the
  // listing, and a copy cut by TOP must not stand in for the full message the person asked for.
  settings_.account = current;
  const auto& account = settings_.account;

  std::vector<DisplayedMark> marks;
  for (const auto& entry : displayed_) marks.push_back({entry.uid.value_or(""), entry.read != 0});
  WriteSeenIdFile(settings_.accountName, UpdateSeenIds(ReadSeenIdFile(settings_.accountName, codePage_), marks),
                  codePage_);

  std::uint32_t toReceive = 0;
  for (const auto& entry : displayed_) toReceive += entry.receive ? 1 : 0;
  view_.Progress(toReceive, progress::kOpen | progress::kMessageKind | progress::kNextItem);

  message::WriterOutput output;
  output.appendLog = [this](std::u16string_view line) { view_.AppendLog(line); };
  output.messageBox = [this](std::u16string_view text, std::u16string_view caption) {
    view_.ShowMessageBox(text, caption, platform::ui::MB_OK | platform::ui::MB_ICONSTOP);
  };
  const bool full = account.getFullMessage != 0;
  int received = 0, deleted = 0;
  int deletesSent = 0;  // DELEs that went out, answered or not
  bool failed = false;
  // With pipelining the fetch commands of the next messages go out while earlier replies are
  // still coming, up to a window, and each DELE goes out once its message is stored; the
  // replies come back in the order the commands went out and are read in that order. Without
  // it, every command waits for its reply. A failed reply ends the run as when it was sent
  // alone: the channel closes without QUIT, so the server deletes nothing of this run.
  struct Asked {
    std::size_t entry;
    bool fetch;  // RETR or TOP; else DELE
  };
  std::deque<Asked> asked;
  std::size_t fetchesAsked = 0;
  const std::size_t window = pipelining_ ? kPipelineWindow : 1;
  std::size_t nextFetch = 0;  // the next entry whose fetch command has not gone out
  auto fetchCommand = [&](const HeaderEntry& entry) {
    std::string number = std::to_string(entry.number);
    return full ? "RETR " + number + "\r\n" : "TOP " + number + " " + std::to_string(account.numberOfLines) + "\r\n";
  };
  auto sendFetches = [&]() {
    std::string batch;  // one write for the commands that fill the window
    for (; nextFetch < displayed_.size() && fetchesAsked < window; ++nextFetch) {
      if (!displayed_[nextFetch].receive) continue;
      batch += fetchCommand(displayed_[nextFetch]);
      asked.push_back({nextFetch, true});
      ++fetchesAsked;
    }
    return batch.empty() || channel_.SendCommand(batch);
  };
  // Reads the reply at the head of the queue, which must be a DELE's.
  std::vector<std::size_t> deletedEntries;  // accepted DELEs
  auto readDeleReply = [&]() {
    std::size_t e = asked.front().entry;
    asked.pop_front();
    if (!channel_.ReceiveUntil(kLineEnd, pipelining_) || !channel_.CheckOkReply()) return false;
    ++deleted;
    deletedEntries.push_back(e);
    return true;
  };
  for (std::size_t e = 0; e < displayed_.size() && !failed; ++e) {
    if (shared_.abortRequested) break;
    const HeaderEntry& entry = displayed_[e];
    if (entry.receive) {
      if (!sendFetches()) {
        failed = true;
        break;
      }
      // Replies to DELEs sent before this message's fetch come first.
      while (!failed && !asked.front().fetch) failed = !readDeleReply();
      if (failed) break;
      asked.pop_front();
      --fetchesAsked;
      view_.Progress(0, progress::kAddBytes | progress::kMessageKind | progress::kNextItem);
      channel_.SetCapacity(std::size_t(entry.size) + kReplyReserve);
      if (!channel_.ReceiveUntil(kMultiLineEnd, true) || !channel_.CheckOkReply()) {
        failed = true;
        break;
      }
      UnstuffDots(channel_.Reply());
      if (!message::StoreRetrievedMessage(entry, channel_.Reply(), full, account.messageStore, output)) {
        failed = true;
        break;
      }
      ++received;
      // A stored message is seen: when the connection drops before QUIT it is still on the
      // server, and the next listing must show it as read so it is not fetched twice.
      if (entry.uid && !entry.uid->empty())
        WriteSeenIdFile(settings_.accountName,
                        UpdateSeenIds(ReadSeenIdFile(settings_.accountName, codePage_), {{*entry.uid, true}}), codePage_);
    }
    // Deleted on the server only when not to be received, or received and stored.
    if (entry.remove) {
      if (!channel_.SendCommand("DELE " + std::to_string(entry.number) + "\r\n")) {
        failed = true;
        break;
      }
      asked.push_back({e, false});
      ++deletesSent;
      if (!pipelining_) failed = !readDeleReply();
    }
  }
  // Replies still owed: DELEs are judged; fetches sent ahead of an abort are read and dropped,
  // their messages stay on the server as they were.
  while (!failed && !asked.empty()) {
    if (!asked.front().fetch) {
      failed = !readDeleReply();
      continue;
    }
    asked.pop_front();
    failed = !channel_.ReceiveUntil(kMultiLineEnd, false);
  }
  view_.Progress(0, progress::kFinal | progress::kMessageKind);
  // The server forgets the deleted messages at QUIT, so their stored copies must survive a
  // power cut by then: one sync of the store for the whole run.
  if (!failed && received && !StoreIsDurable()) failed = true;
  if (received) Log(std::to_string(received) + " messages has been received");
  // Deletions take effect only when the server accepts QUIT; after a failure the channel closes
  // without it, so the server deletes nothing of this run.
  bool quit = false;
  if (!failed) {
    view_.StopKeepAlive();
    quit = channel_.SendCommand("QUIT\r\n") && channel_.ReceiveUntil(kLineEnd, false) && channel_.CheckOkReply();
  }
  if (deleted && quit) {
    // The server has forgotten them: so does the seen-ids file.
    std::vector<DisplayedMark> gone;
    for (std::size_t e : deletedEntries)
      if (displayed_[e].uid) gone.push_back({*displayed_[e].uid, false});
    WriteSeenIdFile(settings_.accountName, UpdateSeenIds(ReadSeenIdFile(settings_.accountName, codePage_), gone),
                    codePage_);
    Log(std::to_string(deleted) + " messages has been deleted");
  } else if (deletesSent) {
    Log("No message has been deleted on the server");
  }
  if (!failed) Log("disconnected.");
  CloseChannel();
  view_.Progress(0, progress::kClose);
  return {received, !failed && quit};
}

bool Session::StoreIsDurable() {
  std::unique_ptr<platform::mapi::Session> store;
  if (platform::mapi::MAPILogonEx(store) == platform::mapi::S_OK && store->FlushToDisk() == platform::mapi::S_OK)
    return true;
  Log("ERROR: The message store could not be written to disk!");
  return false;
}

void Session::Disconnect() {
  if (!channel_.IsOpen()) return;
  view_.StopKeepAlive();
  if (channel_.SendCommand("QUIT\r\n")) channel_.ReceiveUntil(kLineEnd, false);
  Log("disconnected.");
  CloseChannel();
}

void Session::KeepAliveTick() {
  if (shared_.pop3WorkerRunning) return;  // the worker owns the socket now
  if (!channel_.IsOpen()) {
    view_.StopKeepAlive();
    return;
  }
  // A connection that no longer answers is closed instead of being asked again and again.
  if (!channel_.SendCommand("NOOP\r\n") || !channel_.ReceiveUntil(kLineEnd, false)) CloseChannel();
}

void Session::CloseChannel() {
  view_.StopKeepAlive();
  channel_.Close();
  pipelining_ = false;
  displayed_.clear();
  totalCount_ = 0;
  seenCount_ = 0;
  shared_.abortRequested = false;
  view_.ChannelClosed();
}

}  // namespace msift::pop3
