/*
 * Runs the command-line modes. It checks the arguments and the account, loads the account's
 * settings and the Autoconnection preference, then drives the SMTP sender or the POP3 session
 * through a view that writes to stderr. Get marks every unread message for receiving and none for
 * removal, stores them, and then records the stored ones in the account's seen-id file so the next
 * run skips them.
 */
#include "msift/cli/command_line.h"

#include <algorithm>
#include <ctime>
#include <iostream>

#include "msift/accounts/accounts.h"
#include "msift/pop3/protocol.h"
#include "msift/pop3/session.h"
#include "msift/smtp/sender.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"

namespace msift::cli {

namespace {

// The log on stderr, with the time as the window's log shows it; message boxes as lines.
class StderrView : public pop3::SessionView {
 public:
  // Each log line gets a local HH:MM:SS prefix; the 16-byte stamp buffer holds the eight
  // characters and the NUL.
  void AppendLog(std::u16string_view text) override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::cerr << stamp << ": " << platform::text::WideToUtf8(text) << std::endl;
  }
  void Progress(std::uint32_t, std::uint32_t) override {}
  // Every box is answered with the same value whatever buttons or caption it asks for; only its
  // text reaches stderr.
  int ShowMessageBox(std::u16string_view text, std::u16string_view, unsigned) override {
    std::cerr << "msift: " << platform::text::WideToUtf8(text) << std::endl;
    return 1;  // IDOK
  }
  void FillList(const std::vector<message::HeaderEntry>&) override {}
  void ChannelClosed() override {}
  void StartKeepAlive(unsigned) override {}
  void StopKeepAlive() override {}
};

int Fail(const std::string& reason, int status = kFailed) {
  std::cerr << "msift: " << reason << std::endl;
  return status;
}

int Send(const std::string& account, const accounts::AccountSettings& settings, bool autoconnection,
         unsigned codePage) {
  transport::SharedState shared;
  StderrView view;
  smtp::Sender sender(shared, view, codePage);
  // The worker flag is raised only for as long as SendRun runs.
  shared.smtpWorkerRunning = true;
  auto result = sender.SendRun({account, settings, autoconnection});
  shared.smtpWorkerRunning = false;
  if (result.ok) return kDone;
  return Fail(std::to_string(result.sent) + " of " + std::to_string(result.waiting) + " messages sent");
}

int Get(const std::string& account, const accounts::AccountSettings& settings, bool autoconnection,
        unsigned codePage) {
  transport::SharedState shared;
  StderrView view;
  pop3::Session session(shared, view, codePage);
  shared.pop3WorkerRunning = true;
  bool listed = session.GetMailRun({account, settings, autoconnection});
  // A run that could not list the mailbox fails before anything is marked or stored.
  if (!listed) {
    shared.pop3WorkerRunning = false;
    return Fail("the mailbox could not be listed");
  }
  // What a person checking mail marks: every message not seen before, for receiving only.
  int marked = 0;
  for (auto& entry : session.Displayed()) {
    // Already-read messages are left alone and nothing is marked for deletion, so the server keeps
    // every message.
    entry.receive = entry.read ? 0 : 1;
    entry.remove = 0;
    marked += entry.receive;
  }
  // Nothing is new, so it disconnects without PerformRun and leaves the seen-id file untouched.
  if (marked == 0) {
    session.Disconnect();
    shared.pop3WorkerRunning = false;
    return kDone;
  }
  // The marks are built from this copy of the list as it was marked, taken before PerformRun runs.
  std::vector<message::HeaderEntry> displayed = session.Displayed();
  auto result = session.PerformRun(settings);
  shared.pop3WorkerRunning = false;
  // The stored messages count as seen from now on, so the next run does not fetch them again;
  // Perform stores in list order and stops at the first failure.
  std::vector<pop3::DisplayedMark> marks;
  int stored = result.received;
  for (const auto& entry : displayed) {
    // With marked entries at positions 2, 3 and 5 and received equal to 2, entries 2 and 3 count
    // as newly seen and entry 5 does not.
    bool now = entry.receive && stored > 0;
    if (now) --stored;
    marks.push_back({entry.uid.value_or(""), entry.read != 0 || now});
  }
  pop3::WriteSeenIdFile(account, pop3::UpdateSeenIds(pop3::ReadSeenIdFile(account, codePage), marks), codePage);
  // Success needs every marked message stored and the run completed. Otherwise the stored count
  // goes to stderr and the status is kFailed.
  if (result.received == marked && result.completed) return kDone;
  return Fail(std::to_string(result.received) + " of " + std::to_string(marked) + " new messages stored");
}

}  // namespace

std::optional<int> Run(const std::vector<std::string>& args) {
  // Anything other than --send or --get as the first argument means this is not a command-line
  // run.
  if (args.empty() || (args[0] != "--send" && args[0] != "--get")) return std::nullopt;
  if (args.size() != 2) return Fail("usage: msift --send ACCOUNT | --get ACCOUNT", kUsage);
  auto& device = platform::machine::Machine::Device();
  unsigned codePage = device.AnsiCodePage();
  auto& registry = device.Registry();
  auto names = accounts::AccountNames(registry, codePage);
  // The name must match a stored account exactly, and a missing root key counts as no account;
  // both cases exit with kUsage.
  if (!names || std::find(names->begin(), names->end(), args[1]) == names->end())
    return Fail("there is no account \"" + args[1] + "\"", kUsage);
  auto settings = accounts::LoadAccountSettings(registry, args[1], codePage);
  bool autoconnection = accounts::LoadGlobalSettings(registry).autoconnection != 0;
  return args[0] == "--send" ? Send(args[1], settings, autoconnection, codePage)
                             : Get(args[1], settings, autoconnection, codePage);
}

}  // namespace msift::cli
