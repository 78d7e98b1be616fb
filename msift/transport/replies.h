#pragma once
// Reading server replies out of received bytes: when a POP3 or SMTP reply is complete, where
// its text ends, and whether it says yes. Pure functions over the bytes received so far, so
// they are tested and fuzzed without a network.
#include <cstddef>
#include <optional>
#include <string_view>

namespace msift::transport {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kMultiLineEnd = "\r\n.\r\n";

// POP3: where the first reply in `data` ends, for `terminator` ("\r\n" for a status line,
// "\r\n.\r\n" for a multi-line answer). `text` is the reply without its terminator, `end` the
// bytes it takes with it; anything behind `end` belongs to the next reply (the server answers
// commands sent in a batch one after the other). An error status ("-ERR ...") is always a
// single line, so a multi-line read ends with it. Nothing while the reply is not complete.
struct Pop3ReplyBounds {
  std::size_t text = 0;
  std::size_t end = 0;
};
std::optional<Pop3ReplyBounds> FirstPop3Reply(std::string_view data, std::string_view terminator);

// POP3: whether a reply says "+OK". It must not begin with '-', and the first '+' in it must
// begin "+OK" (the server may put stray bytes before the status, never an error before it).
bool IsOkReply(std::string_view reply);

// SMTP: the reply code of `data` once its last line is complete ("ddd " + text + "\r\n", after
// any "ddd-" continuation lines); 0 while it is not.
int SmtpReplyCode(std::string_view data);

}  // namespace msift::transport
