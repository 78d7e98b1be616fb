// Feeds arbitrary bytes, arriving in pieces, to the readers of POP3 and SMTP replies: they
// must judge completeness and cut the text within the bytes received, whatever the server sent.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "msift/transport/replies.h"

using namespace msift::transport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  for (std::size_t end = 0; end <= all.size(); end += 1 + end / 4) {
    std::string_view received = all.substr(0, end);
    for (auto terminator : {kLineEnd, kMultiLineEnd}) {
      auto bounds = FirstPop3Reply(received, terminator);
      if (!bounds) continue;
      if (bounds->text > bounds->end || bounds->end > received.size()) __builtin_trap();
      IsOkReply(received.substr(0, bounds->text));
    }
    int code = SmtpReplyCode(received);
    if (code < 0 || code > 999) __builtin_trap();
  }
  return 0;
}
