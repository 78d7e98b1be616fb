/*
 * Pure readers of POP3 and SMTP reply bytes. FirstPop3Reply finds where the first reply ends,
 * IsOkReply judges the status text before that end, and SmtpReplyCode reads the code of the last
 * complete line. None keeps state, so each call looks only at the bytes it is given.
 */
#include "msift/transport/replies.h"

namespace msift::transport {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool IsErrorStatus(std::string_view data) { return !data.empty() && data.front() == '-'; }

}  // namespace

std::optional<Pop3ReplyBounds> FirstPop3Reply(std::string_view data, std::string_view terminator) {
  // An error status turns a multi-line read into a line read, so "-ERR gone\r\n+OK..." gives text
  // 9 and end 11 even with kMultiLineEnd.
  if (terminator != kLineEnd && IsErrorStatus(data)) terminator = kLineEnd;
  auto at = data.find(terminator);
  if (at == std::string_view::npos) return std::nullopt;
  return Pop3ReplyBounds{at, at + terminator.size()};
}

bool IsOkReply(std::string_view reply) {
  if (IsErrorStatus(reply)) return false;
  auto plus = reply.find('+');
  return plus != std::string_view::npos && reply.substr(plus).starts_with("+OK");
}

int SmtpReplyCode(std::string_view data) {
  if (data.size() <= 2 || !data.ends_with(kLineEnd)) return 0;
  std::string_view last = data;
  if (data.size() < 4 || !IsSpace(data[3])) {
    // Continuation lines come first: the last line begins behind the "\r\n" before the final one.
    auto before = data.rfind(kLineEnd, data.size() - 3);
    if (before != std::string_view::npos) last = data.substr(before + 2);
  }
  if (last.size() < 4 || !IsDigit(last[0]) || !IsDigit(last[1]) || !IsDigit(last[2]) || !IsSpace(last[3])) return 0;
  // IsSpace also accepts '\r', so a bare "220\r\n" already counts as a complete line with code
  // 220.
  return (last[0] - '0') * 100 + (last[1] - '0') * 10 + (last[2] - '0');
}

}  // namespace msift::transport
