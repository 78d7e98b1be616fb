#pragma once
// Reading server replies out of received bytes: when a POP3 or SMTP reply is complete, where
// its text ends, and whether it says yes. Pure functions over the bytes received so far, so
// they are tested and fuzzed without a network.
#include <cstddef>
#include <string_view>

namespace msift::transport {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kMultiLineEnd = "\r\n.\r\n";

// POP3: whether `data` is a whole reply for `terminator` ("\r\n" for a status line,
// "\r\n.\r\n" for a multi-line answer). An error status ("-ERR ...") is always a single line,
// so a multi-line read ends with it.
bool Pop3ReplyComplete(std::string_view data, std::string_view terminator);

// POP3: the length of the reply text without its terminator: cut where the terminator first
// occurs (for an error status, at its line end) when more than the terminator was received.
std::size_t Pop3ReplyLength(std::string_view data, std::string_view terminator);

// POP3: whether a reply says "+OK". It must not begin with '-', and the first '+' in it must
// begin "+OK" (the server may put stray bytes before the status, never an error before it).
bool IsOkReply(std::string_view reply);

// SMTP: the reply code of `data` once its last line is complete ("ddd " + text + "\r\n", after
// any "ddd-" continuation lines); 0 while it is not.
int SmtpReplyCode(std::string_view data);

}  // namespace msift::transport
