// The proximity search: runs, separators and word starts, the "Last, First" alternative with
// its ranges, the ordinal sort, and the second line of a contact.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "brindle/search/search.h"

using namespace BRN;

namespace {

// One group a string: Groups({u"jk", u"op"}) is the search {j,k} {o,p}.
TypedKeys Groups(std::initializer_list<std::u16string_view> groups) {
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

std::vector<ContactEntry> Contacts(std::initializer_list<std::u16string> names) {
  std::vector<ContactEntry> contacts;
  int index = 1;
  for (const auto& n : names) contacts.push_back(ContactEntry{index++, n, u"details of " + n});
  return contacts;
}

TEST(Search, ALastFirstNameAlsoMatchesAsFirstLast) {
  std::vector<SearchResult> results = Search(Contacts({u"Smith, John", u"Doe, Jane"}), Letters(u"johns"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].name, u"Smith, John");
  EXPECT_EQ(results[0].itemIndex, 1);
  EXPECT_EQ(results[0].details, u"details of Smith, John");
  // "John" and the S of "Smith".
  EXPECT_EQ(results[0].highlights, (std::vector<HighlightRange>{{7, 10}, {0, 0}}));

  results = Search(Contacts({u"Doe, Jane"}), Letters(u"janed"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].highlights, (std::vector<HighlightRange>{{5, 8}, {0, 0}}));
  // A direct match wins and gives one range.
  results = Search(Contacts({u"Doe, Jane"}), Letters(u"ja"));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].highlights, (std::vector<HighlightRange>{{5, 6}}));
  // Without ", " there is no alternative.
  EXPECT_TRUE(Search(Contacts({u"Smith,John"}), Letters(u"johns")).empty());
}

TEST(Search, ResultsAreSortedByNameInOrdinalOrder) {
  std::vector<SearchResult> all = Search(Contacts({u"bob", u"\u00C9mile", u"Zed", u"Alice", u"alice"}), {});
  std::vector<std::u16string> names;
  for (const auto& r : all) {
    names.push_back(r.name);
    EXPECT_TRUE(r.highlights.empty());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alice", u"Zed", u"alice", u"bob", u"\u00C9mile"}));
  std::vector<SearchResult> some = Search(Contacts({u"Bell, Alexander", u"A. Bell", u"Abe Bell"}), Letters(u"ab"));
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[0].name, u"A. Bell");
  EXPECT_EQ(some[0].highlights, (std::vector<HighlightRange>{{0, 3}}));
  EXPECT_EQ(some[1].name, u"Abe Bell");
  EXPECT_EQ(some[1].highlights, (std::vector<HighlightRange>{{0, 1}}));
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
  for (const Case& c : cases) EXPECT_EQ(ContactDetails(c.home, c.mobile, c.business, c.email), c.details);
}

}  // namespace
