#pragma once
// The send run: every message waiting in the Outbox of the account's message store is
// composed as an Internet message and sent through the account's SMTP server (HELO, or EHLO
// with STARTTLS and AUTH PLAIN), and moved to Sent Items once the server has accepted it.
//
// The run executes on a worker thread of its own with its own channel; it reaches the person
// only through a transport::Reporter. Nothing here draws.
#include <cstdint>
#include <functional>
#include <string>

#include "msift/accounts/accounts.h"
#include "msift/transport/channel.h"

namespace msift::smtp {

// The account a run works for. An empty name means there is no account.
struct SendSettings {
  std::string accountName;
  accounts::AccountSettings account;
  bool autoconnection = true;
};

struct SendResult {
  int waiting = 0;  // messages in the Outbox when the run started
  int sent = 0;     // accepted by the server and moved to Sent Items
  bool ok = false;  // the run ended as it should (an empty Outbox included)
};

class Sender {
 public:
  // `ansiCodePage` 0: the device's.
  Sender(transport::SharedState& shared, transport::Reporter& reporter, unsigned ansiCodePage = 0);

  SendResult SendRun(const SendSettings& settings);

  // The store a run reads: the account's "Outbox Message Store", or its "Message Store" when
  // that is empty.
  static std::u16string StoreName(const accounts::AccountSettings& account);

 private:
  bool Greet(const accounts::AccountSettings& account, const std::string& host);
  bool Expect(int expected, bool logReply = true);
  bool Send(const std::string& text, int expected, bool logReply = true);
  void Log(std::string_view ansi);

  transport::SharedState& shared_;
  transport::Reporter& reporter_;
  unsigned codePage_;
  transport::MailChannel channel_;
};

}  // namespace msift::smtp
