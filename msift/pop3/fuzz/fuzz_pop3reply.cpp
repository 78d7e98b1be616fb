// Feeds arbitrary bytes as POP3 answers (greeting, CAPA, STAT, LIST, UIDL, TOP) and as a seen-ids
// file to the session's readers: they must stay inside the text and never fail.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "msift/pop3/protocol.h"

using namespace msift::pop3;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string reply(reinterpret_cast<const char*>(data), size);
  std::string unstuffed = reply;
  UnstuffDots(unstuffed);
  if (unstuffed.size() > reply.size()) __builtin_trap();
  StatCount(reply);
  ListsPipelining(unstuffed);
  std::vector<std::string> uids;
  for (auto line : SplitLines(unstuffed)) {
    ListSize(line);
    uids.push_back(UidOf(line));
  }
  for (const char* name : {"From:", "To:", "Subject:", "Date:"}) {
    if (auto line = HeaderFirstLine(unstuffed, name)) MessageAgeDays(*line, 1700000000);
    HeaderFromValue(unstuffed, name);
  }
  ApopCommand("user", "password", reply);
  auto match = MatchSeenIds(reply, uids);
  if (match.seen.size() != uids.size() || match.fileText.size() > reply.size()) __builtin_trap();
  std::vector<DisplayedMark> marks;
  for (std::size_t i = 0; i < uids.size(); ++i) marks.push_back({uids[i], i % 2 == 0});
  UpdateSeenIds(reply, marks);
  return 0;
}
