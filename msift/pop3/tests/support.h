#pragma once
// Test helpers for the POP3 session: a view that keeps what the session shows, a small POP3
// server script of our own (for what a real server will not do), and a look into the device's
// message store.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "msift/pop3/session.h"
#include "msift/transport/tests/fake_reporter.h"
#include "platform/net/testing/test_server.h"

namespace msift::pop3::testing {

class FakeView : public transport::testing::FakeReporter, public SessionView {
 public:
  void AppendLog(std::u16string_view text) override { FakeReporter::AppendLog(text); }
  void Progress(std::uint32_t number, std::uint32_t event) override {
    FakeReporter::Progress(number, event);
    if (onProgress) onProgress(number, event);
  }
  int ShowMessageBox(std::u16string_view text, std::u16string_view caption, unsigned style) override {
    int answer = FakeReporter::ShowMessageBox(text, caption, style);
    return answerBox ? answerBox(style) : answer;
  }
  void FillList(const std::vector<HeaderEntry>& entries) override {
    ++fills;
    listed = entries;
  }
  void ChannelClosed() override {
    ++closes;
    listed.clear();
  }
  void StartKeepAlive(unsigned milliseconds) override { keepAlive = milliseconds; }
  void StopKeepAlive() override { keepAlive = 0; }

  std::function<void(std::uint32_t, std::uint32_t)> onProgress;
  std::function<int(unsigned style)> answerBox;  // the answer to message boxes; else the default
  std::vector<HeaderEntry> listed;
  int fills = 0;
  int closes = 0;
  unsigned keepAlive = 0;
};

// A POP3 server of our own: serves `messages` (texts with "\r\n" line ends) to any user and
// password, stuffing dots as it should. `intercept` sees every command first and may answer
// it itself (returning true), or end the connection by closing it.
struct Pop3Script {
  std::string greeting = "+OK scripted POP3 ready <42.1700000000@test>";
  std::vector<std::string> messages;
  // The CAPA answer's list; without one, CAPA is an unknown command (-ERR).
  std::optional<std::vector<std::string>> capabilities;
  // The first `held` commands with the verb `heldVerb` are answered only once the last of them
  // came in: a client that waits for each reply before the next command never gets one.
  std::string heldVerb;
  std::size_t held = 0;
  std::function<bool(const std::string& command, platform::net::testing::ServerConnection& c)> intercept;
  void operator()(platform::net::testing::ServerConnection& c) const;
};

// A message with the given headers and body lines.
std::string Message(const std::string& from, const std::string& subject, const std::string& date,
                    const std::vector<std::string>& body, const std::string& to = "you@example.com");

// What the device's message store holds in the Inbox of a store: subject and body per message.
struct StoredMessage {
  std::u16string subject;
  std::u16string sender;
  std::u16string body;
};
// With `databaseFile`, the stores in that file instead of the device's.
std::vector<StoredMessage> InboxOf(const std::u16string& store, const std::filesystem::path& databaseFile = {});

}  // namespace msift::pop3::testing
