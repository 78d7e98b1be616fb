#pragma once
// One message of the mailbox listing, as the POP3 session lists it and the store writer
// stores it.
#include <optional>
#include <string>

namespace msift::message {

struct HeaderEntry {
  int read = 0;        // 1 when the unique id is in the seen-ids file ("Read" check box)
  short receive = 0;   // marked for retrieval ("Receive")
  short remove = 0;    // marked for deletion ("Delete"; the word is taken in C++)
  std::optional<std::string> to;       // decoded "To:" text (ANSI), or none
  std::optional<std::string> from;     // decoded "From:" text
  std::optional<std::string> subject;  // decoded "Subject:" text
  std::optional<std::string> date;     // raw "Date:" text
  std::optional<std::string> uid;      // UIDL unique id
  unsigned size = 0;                   // bytes, from LIST
  int number = 0;                      // message number on the server (1-based), 0 when not fetched
};

}  // namespace msift::message
