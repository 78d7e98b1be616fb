#pragma once
// The proximity search: a contact matches when a run of its name, starting at the beginning
// of the name or of a word, can be read as one character of each typed key group in turn.
// No windows and no Qt here.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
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

// A snapshot of contacts made ready for searching, once: sorted by name in ordinal order of
// UTF-16 code units (contacts of equal names in snapshot order), every name lower-cased and
// its word starts found, and the "First Last" form of each "Last, First" name made.
class SearchIndex {
 public:
  explicit SearchIndex(std::vector<ContactEntry> contacts);

  // The contacts in the snapshot's order.
  const std::vector<ContactEntry>& Entries() const { return entries; }
  std::size_t Size() const { return entries.size(); }
  // The contact at a place of the sorted order.
  const ContactEntry& Sorted(std::size_t position) const { return entries[order[position]]; }

 private:
  friend class Searcher;
  // A lower-cased text in `chars` and its word starts in `starts`: the places where a run
  // may start and whose character is not a separator.
  struct Text {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint32_t startsBegin = 0;
    std::uint32_t startsEnd = 0;
  };
  // What the sorted position's name gives: itself, and "First Last" when it is "Last, First".
  struct Name {
    Text direct;
    Text swapped;
    bool hasSwapped = false;
    std::uint32_t comma = 0;        // where ", " stands in the name
    std::uint32_t firstLength = 0;  // the length of the part after ", "
    // The characters at its word starts: ASCII ones as bits, others as a flag. A name none
    // of whose word starts holds a character of the first group cannot match, in either form.
    std::array<std::uint64_t, 2> asciiStarts{};
    bool otherStarts = false;
  };

  std::vector<ContactEntry> entries;
  std::vector<std::uint32_t> order;  // sorted position -> place in entries
  std::vector<Name> names;           // by sorted position
  std::u16string chars;
  std::vector<std::uint32_t> starts;
};

// One matching contact and the ranges of its name to highlight.
struct SearchResult {
  const ContactEntry* contact = nullptr;
  std::array<HighlightRange, 2> ranges{};
  int rangeCount = 0;

  std::span<const HighlightRange> Highlights() const {
    return {ranges.data(), static_cast<std::size_t>(rangeCount)};
  }
};

// The results of one search, sorted by name; they keep their snapshot alive.
class SearchResults {
 public:
  SearchResults() = default;
  SearchResults(std::shared_ptr<const SearchIndex> index, std::vector<SearchResult> items)
      : index(std::move(index)), items(std::move(items)) {}

  std::size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
  const SearchResult& operator[](std::size_t i) const { return items[i]; }
  std::vector<SearchResult>::const_iterator begin() const { return items.begin(); }
  std::vector<SearchResult>::const_iterator end() const { return items.end(); }

 private:
  std::shared_ptr<const SearchIndex> index;
  std::vector<SearchResult> items;
};

// Searches one index again and again as keys are typed: it keeps the hits of every typed
// group, so a new group filters the previous hits (a run that matches more groups matched
// the fewer ones first) and removing groups goes back to hits already found.
class Searcher {
 public:
  explicit Searcher(std::shared_ptr<const SearchIndex> index);

  // Every contact whose name matches, or whose "Last, First" name matches as "First Last",
  // with the ranges to highlight, in the index's sorted order.
  SearchResults Search(const TypedKeys& keys);

  const std::shared_ptr<const SearchIndex>& Index() const { return index; }

 private:
  // A matching contact and where its run ended, so the next group goes on from there.
  struct Hit {
    std::uint32_t position = 0;  // in the sorted order
    std::int32_t first = -1;
    std::int32_t last = -1;
    bool swapped = false;  // the run is in the "First Last" form
  };
  struct Level {
    KeyGroup group;
    std::vector<Hit> hits;
  };

  std::shared_ptr<const SearchIndex> index;
  std::vector<Level> levels;  // levels[k]: the hits of the first k + 1 groups
};

// One search over contacts without keeping anything for the next.
SearchResults Search(const std::vector<ContactEntry>& contacts, const TypedKeys& keys);

}  // namespace BRN
