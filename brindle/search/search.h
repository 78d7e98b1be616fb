#pragma once
// The proximity search: a contact matches when a run of its name, starting at the beginning
// of the name or of a word, can be read as one character of each typed key group in turn.
// No windows and no Qt here.
#include <string>
#include <string_view>
#include <vector>

#include "brindle/search/keyboard.h"

namespace BRN {

// One contact of the snapshot.
struct ContactEntry {
  int itemIndex = 0;      // its 1-based place in the contacts folder's items when scanned
  std::u16string name;    // the file-as name
  std::u16string details; // the second line: a number, then a space and the e-mail address
};

// The second line of a contact: the home number, else the mobile one, else the business
// one; then, when there is an e-mail address, a space and the address.
std::u16string ContactDetails(const std::u16string& home, const std::u16string& mobile,
                              const std::u16string& business, const std::u16string& email);

// Inclusive character positions of a name; last < first draws nothing.
struct HighlightRange {
  int first = 0;
  int last = 0;
  bool operator==(const HighlightRange&) const = default;
};

struct SearchResult : ContactEntry {
  std::vector<HighlightRange> highlights;
};

struct MatchResult {
  bool matched = false;
  int first = -1;  // the run's first character
  int last = -1;   // its last matched character
};

// Matches a text against the typed groups. No groups match with first = last = -1.
// Characters are lower-cased before the test; the separators space & ' , - . _ are skipped
// without breaking a run; a run may start only at the text's start or after a space, and a
// character that breaks a run is not tried again as the start of a new one.
MatchResult Match(std::u16string_view text, const TypedKeys& keys);

// Every contact whose name matches, or whose "Last, First" name matches as "First Last",
// with the ranges to highlight, sorted by name in ordinal order of UTF-16 code units.
std::vector<SearchResult> Search(const std::vector<ContactEntry>& contacts, const TypedKeys& keys);

}  // namespace BRN
