// The proximity search: runs, separators and word starts, the "Last, First" alternative with
// its ranges, the ordinal sort, and the second line of a contact.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "brindle/search/search.h"
#include "platform/text/text.h"

using namespace BRN;

namespace {

// One group a string: Groups({u"jk", u"op"}) is the search {j,k} {o,p}.
TypedKeys Groups(std::initializer_list<std::u16string_view> groups) {
  // Each string becomes one group holding its characters, so a group can match any of several
  // letters.
  TypedKeys keys;
  for (std::u16string_view g : groups) keys.emplace_back(g.begin(), g.end());
  return keys;
}

// One single-character group a letter.
TypedKeys Letters(std::u16string_view letters) {
  TypedKeys keys;
  for (char16_t c : letters) keys.push_back(KeyGroup{c});
  return keys;
}

// Each case gives whether the groups match and the indexes in the text of the run's first and last
// matched characters, or -1 for both when nothing is marked.
TEST(Match, FindsRunsThatStartAtAWordAndSkipSeparators) {
  struct Case {
    const char* what;
    std::u16string text;
    TypedKeys keys;
    bool matched;
    int first, last;
  } cases[] = {
      {"j/o groups at the start", u"John Smith", Groups({u"jk", u"op"}), true, 0, 1},
      {"j/o groups at the second word", u"Anna Johnson", Groups({u"jk", u"op"}), true, 5, 6},
      {"j inside a word does not start a run", u"Bjorn", Groups({u"jk", u"op"}), false, -1, -1},
      {"full stop and space skipped inside a run", u"A. Bell", Letters(u"ab"), true, 0, 3},
      {"a failing character is not tried again", u"a ab", Letters(u"ac"), false, -1, -1},
      {"the hyphen is skipped inside a run", u"Mary-Ann", Letters(u"marya"), true, 0, 5},
      {"a run does not start after a hyphen", u"Mary-Ann", Letters(u"ann"), false, -1, -1},
      {"an apostrophe is skipped", u"O'Neil", Letters(u"on"), true, 0, 2},
      {"a broken run starts again at the next word", u"Jim Jones", Letters(u"jo"), true, 4, 5},
      {"upper case in names is lowered", u"SMITH", Letters(u"sm"), true, 0, 1},
      {"upper case in a layout never matches", u"Smith", Letters(u"S"), false, -1, -1},
      {"non-ASCII letters are lowered too", u"\u00C9mile", Letters(u"\u00E9m"), true, 0, 1},
      {"the text runs out before the groups do", u"Jo", Letters(u"joh"), false, -1, -1},
      {"no groups match everything and mark nothing", u"Anyone", TypedKeys{}, true, -1, -1},
      {"no groups match an empty name too", u"", TypedKeys{}, true, -1, -1},
      {"an empty name matches no group", u"", Letters(u"a"), false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MatchResult r = Match(c.text, c.keys);
    EXPECT_EQ(r.matched, c.matched);
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.last, c.last);
  }
}

// Copies the highlight ranges into a vector so that a whole list can be compared at once.
std::vector<HighlightRange> Ranges(const SearchResult& r) {
  return std::vector<HighlightRange>(r.Highlights().begin(), r.Highlights().end());
}

// Item indexes count from 1 in the given order, and each details line names its contact so that
// the test can check the entry was carried through.
std::vector<ContactEntry> Contacts(std::initializer_list<std::u16string> names) {
  std::vector<ContactEntry> contacts;
  int index = 1;
  for (const auto& n : names) contacts.push_back(ContactEntry{index++, n, u"details of " + n});
  return contacts;
}

TEST(Search, ALastFirstNameAlsoMatchesAsFirstLast) {
  SearchResults results = Search(Contacts({u"Smith, John", u"Doe, Jane"}), Letters(u"johns"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].contact->name, u"Smith, John");
  EXPECT_EQ(results[0].contact->itemIndex, 1);
  EXPECT_EQ(results[0].contact->details, u"details of Smith, John");
  // "John" and the S of "Smith".
  EXPECT_EQ(Ranges(results[0]), (std::vector<HighlightRange>{{7, 10}, {0, 0}}));

  // "Doe, Jane" swaps to "Jane Doe", and the run covers swapped indexes 0 to 5; the first range is
  // 3 + 2 + 0 to 8, the second 0 to 5 - 4 - 1 = 0.
  results = Search(Contacts({u"Doe, Jane"}), Letters(u"janed"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(Ranges(results[0]), (std::vector<HighlightRange>{{5, 8}, {0, 0}}));
  // A direct match wins and gives one range.
  results = Search(Contacts({u"Doe, Jane"}), Letters(u"ja"));
  // "ja" matches "Jane" at a word start in the name as written, at indexes 5 and 6.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(Ranges(results[0]), (std::vector<HighlightRange>{{5, 6}}));
  // Without ", " there is no alternative.
  EXPECT_TRUE(Search(Contacts({u"Smith,John"}), Letters(u"johns")).empty());
}

// Ordinal order compares code units, so upper case comes first, 'Z' (0x5A) sorts before 'a'
// (0x61), and É (0xC9) sorts after all ASCII letters.
TEST(Search, ResultsAreSortedByNameInOrdinalOrder) {
  SearchResults all = Search(Contacts({u"bob", u"\u00C9mile", u"Zed", u"Alice", u"alice"}), {});
  std::vector<std::u16string> names;
  for (const auto& r : all) {
    names.push_back(r.contact->name);
    EXPECT_TRUE(r.Highlights().empty());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alice", u"Zed", u"alice", u"bob", u"\u00C9mile"}));
  // "Bell, Alexander" fails both ways because 'l' breaks the run after the 'a'. "A. Bell" sorts
  // first because '.' is below 'b'.
  SearchResults some = Search(Contacts({u"Bell, Alexander", u"A. Bell", u"Abe Bell"}), Letters(u"ab"));
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0].contact->name, u"A. Bell");
  EXPECT_EQ(Ranges(some[0]), (std::vector<HighlightRange>{{0, 3}}));
  EXPECT_EQ(some[1].contact->name, u"Abe Bell");
  EXPECT_EQ(Ranges(some[1]), (std::vector<HighlightRange>{{0, 1}}));
  // Contacts of the same name stay in the snapshot's order.
  SearchResults same = Search(Contacts({u"Bell", u"Abe", u"Bell", u"Bell"}), Letters(u"b"));
  // "Abe" does not start with 'b', so only the three "Bell" entries remain.
  std::vector<int> indexes;
  for (const auto& r : same) indexes.push_back(r.contact->itemIndex);
  EXPECT_EQ(indexes, (std::vector<int>{1, 3, 4}));
}

TEST(Search, TheSecondLineIsOneNumberAndTheAddress) {
  struct Case {
    std::u16string home, mobile, business, email, details;
  } cases[] = {
      {u"1", u"2", u"3", u"a@b", u"1 a@b"},
      {u"", u"2", u"3", u"", u"2"},
      {u"", u"", u"3", u"a@b", u"3 a@b"},
      {u"", u"", u"", u"a@b", u" a@b"},  // no number: the address after a space
      {u"", u"", u"", u"", u""},
  };
  // The second line is the first non-empty number among home, mobile and business, followed by a
  // space and the address only when an address is given.
  for (const Case& c : cases) EXPECT_EQ(ContactDetails(c.home, c.mobile, c.business, c.email), c.details);
}

// The rules written out plainly, one character at a time, for the comparison below.
MatchResult PlainMatch(std::u16string_view text, const TypedKeys& keys) {
  // With no groups every text matches, and no run is marked.
  if (keys.empty()) return MatchResult{true, -1, -1};
  // These are compared after lowering, so upper-case text cannot slip past them.
  const std::u16string separators = u" &',-._";
  std::size_t j = 0;
  int first = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a space starts a word, so a letter after a hyphen or a full stop can continue a run but
    // never begin one.
    const bool wordStart = i == 0 || text[i - 1] == u' ';
    if (j == 0 && !wordStart) continue;
    const char16_t c = platform::text::ToLower(text[i]);
    // Separators are skipped in the middle of a run too. For "A. Bell" with "ab", the run takes
    // 'A' at 0 and skips '.' and ' ' to reach 'B' at 3.
    if (separators.find(c) != std::u16string::npos) continue;
    const KeyGroup& group = keys[j];
    // A mismatch ends the run, and that character is not tried again as a new start. For "a ab"
    // with "ac", the 'a' at 2 breaks the run and so is never counted.
    if (std::find(group.begin(), group.end(), c) == group.end()) {
      j = 0;
      continue;
    }
    if (j == 0) first = static_cast<int>(i);
    // The result holds the text indexes of the run's first and last matched characters.
    if (++j == keys.size()) return MatchResult{true, first, static_cast<int>(i)};
  }
  return MatchResult{};
}

// The defaulted == lets result vectors be compared directly, and PrintTo gives gtest a readable
// form for failure messages.
struct PlainResult {
  int itemIndex;
  std::u16string name;
  std::vector<HighlightRange> ranges;
  bool operator==(const PlainResult&) const = default;
};

void PrintTo(const PlainResult& r, std::ostream* os) {
  *os << r.itemIndex << " \"" << platform::text::WideToUtf8(r.name) << "\"";
  for (const HighlightRange& h : r.ranges) *os << " " << h.first << ".." << h.last;
}

// The reference search tries the name as written first and falls back to the swapped "First Last"
// form only when that fails.
std::vector<PlainResult> PlainSearch(const std::vector<ContactEntry>& contacts, const TypedKeys& keys) {
  std::vector<PlainResult> results;
  for (const ContactEntry& c : contacts) {
    MatchResult direct = PlainMatch(c.name, keys);
    if (direct.matched) {
      std::vector<HighlightRange> ranges;
      if (direct.first != -1) ranges.push_back({direct.first, direct.last});
      results.push_back({c.itemIndex, c.name, ranges});
      continue;
    }
    // The alternative exists only when the name contains ", " with its space.
    const std::size_t g = c.name.find(u", ");
    if (g == std::u16string::npos) continue;
    const std::u16string last = c.name.substr(0, g);
    const std::u16string first = c.name.substr(g + 2);
    MatchResult swapped = PlainMatch(first + u" " + last, keys);
    if (!swapped.matched) continue;
    const int nameLength = static_cast<int>(c.name.size());
    const int firstLength = static_cast<int>(first.size());
    // Ranges refer to the name as written. For "Smith, John" with "johns", g = 5, and the swapped
    // run covers 0 to 5, which gives 7 to 10 and 0 to 5 - 4 - 1 = 0.
    results.push_back({c.itemIndex, c.name,
                       {{static_cast<int>(g) + 2 + swapped.first, nameLength - 1},
                        {0, swapped.last - firstLength - 1}}});
  }
  // A stable sort on code units keeps entries of the same name in the order of the contact list.
  std::stable_sort(results.begin(), results.end(),
                   [](const PlainResult& a, const PlainResult& b) { return a.name < b.name; });
  return results;
}

std::vector<PlainResult> Plain(const SearchResults& results) {
  std::vector<PlainResult> plain;
  for (const SearchResult& r : results) plain.push_back({r.contact->itemIndex, r.contact->name, Ranges(r)});
  return plain;
}

// Brackets around each group make the trace show where one group ends and the next begins.
std::u16string Show(const TypedKeys& keys) {
  std::u16string text;
  for (const KeyGroup& g : keys) text += u"[" + std::u16string(g.begin(), g.end()) + u"]";
  return text;
}

// Random address books of short names built from few letters (so that runs start, break
// and start again often), with separators, "Last, First" forms, upper case, non-ASCII
// letters and repeated names; random key groups typed, swiped away and typed again. Every
// search of the kept searcher must give what the plain rules give.
TEST(Search, GivesWhatThePlainRulesGiveOverRandomNamesAndKeys) {
  // Doubled space and comma make word breaks and separators frequent, and every key character but
  // k also appears among the name characters.
  const std::u16string nameChars = u"abcABC  ,,-.'&_\u00E9\u00C9\u212A";
  const std::u16string keyChars = u"abck\u00E9";
  // A fixed seed makes every run draw the same books and keys, so a failure repeats.
  std::mt19937 random(20261213);
  // n must not be zero; each call below passes at least 1.
  auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // A book holds from 0 to 39 contacts, so empty books are tried too.
  for (int book = 0; book < 300; ++book) {
    std::vector<ContactEntry> contacts;
    const std::size_t count = pick(40);
    for (std::size_t i = 0; i < count; ++i) {
      std::u16string name;
      // About one name in six repeats an earlier one, which exercises the stable order of equal
      // names.
      if (i > 0 && pick(6) == 0) {
        name = contacts[pick(i)].name;  // the same name again
      } else {
        const std::size_t length = pick(9);
        for (std::size_t k = 0; k < length; ++k) name += nameChars[pick(nameChars.size())];
        // Half the names get ", " at any position, including the very start or end, so either part
        // of the swapped form can be empty.
        if (pick(2) == 0) name.insert(pick(name.size() + 1), u", ");
      }
      contacts.push_back(ContactEntry{static_cast<int>(i) + 1, name, u""});
    }
    // The searcher is kept across all steps of a book, so each search can build on the keys it saw
    // before.
    Searcher searcher(std::make_shared<const SearchIndex>(contacts));
    TypedKeys keys;
    for (int step = 0; step < 12; ++step) {
      // With no groups, or two times in three, one group of 1 to 3 key characters is appended;
      // groups may repeat characters.
      if (keys.empty() || pick(3) != 0) {
        KeyGroup group;
        const std::size_t size = 1 + pick(3);
        for (std::size_t k = 0; k < size; ++k) group.push_back(keyChars[pick(keyChars.size())]);
        keys.push_back(group);
      } else {
        // The new size ranges from 0 to one less than before, so a single swipe can clear every
        // group.
        keys.resize(keys.size() - 1 - pick(keys.size()));  // a swipe takes one group or more away
      }
      SCOPED_TRACE(platform::text::WideToUtf8(Show(keys)));
      const std::vector<PlainResult> expected = PlainSearch(contacts, keys);
      ASSERT_EQ(Plain(searcher.Search(keys)), expected);
      // All groups at once with nothing kept, as after a reload.
      ASSERT_EQ(Plain(Search(contacts, keys)), expected);
    }
    // Searching with no keys after all the steps must list the whole book, unmarked.
    ASSERT_EQ(Plain(searcher.Search({})), PlainSearch(contacts, {}));
  }
}

}  // namespace
