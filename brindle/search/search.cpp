#include "brindle/search/search.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/text/text.h"

namespace BRN {

namespace {

char16_t Lower(char16_t c) {
  if (c < 128) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  return platform::text::ToLower(c);
}

bool IsSeparator(char16_t c) {
  return c == u' ' || c == u'&' || c == u'\'' || c == u',' || c == u'-' || c == u'.' || c == u'_';
}

// The typed groups prepared for a walk over many names: ASCII characters are tested in a
// bitmap of each group, others by a look through the group.
class KeyMatcher {
 public:
  explicit KeyMatcher(const TypedKeys& keys) : keys_(keys), ascii_(keys.size()) {
    for (std::size_t j = 0; j < keys.size(); ++j) {
      for (char16_t c : keys[j]) {
        if (c < 128) {
          ascii_[j][c >> 6] |= std::uint64_t{1} << (c & 63);
        } else if (j == 0) {
          firstHasOther_ = true;
        }
      }
    }
  }

  // Whether a name's word starts may hold a character of the first group.
  bool MayStartAt(const std::array<std::uint64_t, 2>& ascii, bool other) const {
    return ((ascii[0] & ascii_[0][0]) | (ascii[1] & ascii_[0][1])) != 0 || (other && firstHasOther_);
  }

  bool Contains(std::size_t j, char16_t c) const {
    if (c < 128) return (ascii_[j][c >> 6] >> (c & 63)) & 1;
    const KeyGroup& group = keys_[j];
    return std::find(group.begin(), group.end(), c) != group.end();
  }

 private:
  const TypedKeys& keys_;
  std::vector<std::array<std::uint64_t, 2>> ascii_;
  bool firstHasOther_ = false;
};

// A lower-cased text and its word starts (the places where a run may start: the text's
// start and every place after a space) whose character is not a separator, since a run
// never starts on one.
struct PreparedText {
  const char16_t* chars;
  std::size_t length;
  const std::uint32_t* starts;
  const std::uint32_t* startsEnd;
};

// Appends the lower-cased text to `chars` and its word starts (relative to the text) to
// `starts`.
void Prepare(std::u16string_view text, std::u16string& chars, std::vector<std::uint32_t>& starts) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = Lower(text[i]);
    chars.push_back(c);
    if ((i == 0 || text[i - 1] == u' ') && !IsSeparator(c)) starts.push_back(static_cast<std::uint32_t>(i));
  }
}

// Goes on with a walk over a text: `matched` groups of `groups` are matched so far by the
// run first..last, and `next` is the next character to look at. With matched = 0 this is
// the whole walk of Match: a run starts only at a word start; separators inside a run are
// skipped; a character that breaks a run is not tried again as a start.
MatchResult Continue(const PreparedText& text, const KeyMatcher& keys, std::size_t groups, std::size_t matched,
                     std::size_t first, std::size_t last, std::size_t next) {
  const std::uint32_t* start = text.starts;
  std::size_t i = next;
  std::size_t j = matched;
  for (;;) {
    if (j == 0) {
      while (start != text.startsEnd && *start < i) ++start;
      if (start == text.startsEnd) return MatchResult{};
      i = *start++;
      if (!keys.Contains(0, text.chars[i])) {
        ++i;
        continue;
      }
      first = last = i;
      j = 1;
      ++i;
    } else {
      if (i >= text.length) return MatchResult{};
      const char16_t c = text.chars[i];
      if (IsSeparator(c)) {
        ++i;
        continue;
      }
      if (!keys.Contains(j, c)) {
        j = 0;  // the failing character is not tried again as a start
        ++i;
        continue;
      }
      last = i;
      ++j;
      ++i;
    }
    if (j == groups) return MatchResult{true, static_cast<int>(first), static_cast<int>(last)};
  }
}

MatchResult Walk(const PreparedText& text, const KeyMatcher& keys, std::size_t groups) {
  return Continue(text, keys, groups, 0, 0, 0, 0);
}

}  // namespace

std::u16string ContactDetails(const std::u16string& home, const std::u16string& mobile,
                              const std::u16string& business, const std::u16string& email) {
  std::u16string details = !home.empty() ? home : !mobile.empty() ? mobile : business;
  if (!email.empty()) details += u" " + email;
  return details;
}

MatchResult Match(std::u16string_view text, const TypedKeys& keys) {
  if (keys.empty()) return MatchResult{true, -1, -1};
  std::u16string chars;
  std::vector<std::uint32_t> starts;
  Prepare(text, chars, starts);
  const PreparedText prepared{chars.data(), chars.size(), starts.data(), starts.data() + starts.size()};
  return Walk(prepared, KeyMatcher(keys), keys.size());
}

SearchIndex::SearchIndex(std::vector<ContactEntry> contacts) : entries(std::move(contacts)) {
  order.resize(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return entries[a].name < entries[b].name; });

  std::size_t total = 0;
  for (const ContactEntry& e : entries) total += 2 * e.name.size() + 1;
  chars.reserve(total);
  names.resize(entries.size());
  auto add = [this](std::u16string_view text) {
    Text t;
    t.offset = static_cast<std::uint32_t>(chars.size());
    t.startsBegin = static_cast<std::uint32_t>(starts.size());
    Prepare(text, chars, starts);
    t.length = static_cast<std::uint32_t>(text.size());
    t.startsEnd = static_cast<std::uint32_t>(starts.size());
    return t;
  };
  std::u16string swapped;
  for (std::size_t p = 0; p < order.size(); ++p) {
    const std::u16string& name = entries[order[p]].name;
    Name& n = names[p];
    n.direct = add(name);
    for (std::uint32_t k = n.direct.startsBegin; k < n.direct.startsEnd; ++k) {
      const char16_t c = chars[n.direct.offset + starts[k]];
      if (c < 128) {
        n.asciiStarts[c >> 6] |= std::uint64_t{1} << (c & 63);
      } else {
        n.otherStarts = true;
      }
    }
    const std::size_t g = name.find(u", ");
    if (g != std::u16string::npos) {
      const std::u16string_view last = std::u16string_view(name).substr(0, g);
      const std::u16string_view first = std::u16string_view(name).substr(g + 2);
      swapped.assign(first);
      swapped += u' ';
      swapped.append(last);
      n.swapped = add(swapped);
      n.hasSwapped = true;
      n.comma = static_cast<std::uint32_t>(g);
      n.firstLength = static_cast<std::uint32_t>(first.size());
    }
  }
}

Searcher::Searcher(std::shared_ptr<const SearchIndex> index) : index(std::move(index)) {}

SearchResults Searcher::Search(const TypedKeys& keys) {
  const SearchIndex& ix = *index;
  const KeyMatcher matcher(keys);
  auto text = [&ix](const SearchIndex::Text& t) {
    return PreparedText{ix.chars.data() + t.offset, t.length, ix.starts.data() + t.startsBegin,
                        ix.starts.data() + t.startsEnd};
  };

  // Keep the levels of the groups that are still typed; build the new ones on them.
  std::size_t kept = 0;
  while (kept < levels.size() && kept < keys.size() && levels[kept].group == keys[kept]) ++kept;
  levels.resize(kept);
  for (std::size_t k = kept; k < keys.size(); ++k) {
    const std::size_t groups = k + 1;
    Level level;
    level.group = keys[k];
    if (k == 0) {
      for (std::size_t p = 0; p < ix.names.size(); ++p) {
        const SearchIndex::Name& name = ix.names[p];
        if (!matcher.MayStartAt(name.asciiStarts, name.otherStarts)) continue;
        const PreparedText direct = text(name.direct);
        MatchResult r = Walk(direct, matcher, groups);
        if (r.matched) {
          level.hits.push_back(Hit{static_cast<std::uint32_t>(p), r.first, r.last, false});
        } else if (name.hasSwapped) {  // a word start holds a character of the first group
          r = Walk(text(name.swapped), matcher, groups);
          if (r.matched) level.hits.push_back(Hit{static_cast<std::uint32_t>(p), r.first, r.last, true});
        }
      }
    } else {
      // A run that matches k + 1 groups first matched k: only the previous hits can match,
      // and a walk goes on from where the previous run ended.
      level.hits.reserve(levels[k - 1].hits.size());
      for (const Hit& hit : levels[k - 1].hits) {
        const SearchIndex::Name& name = ix.names[hit.position];
        const std::size_t from = static_cast<std::size_t>(hit.last) + 1;
        if (!hit.swapped) {
          MatchResult r = Continue(text(name.direct), matcher, groups, k, static_cast<std::size_t>(hit.first),
                                   static_cast<std::size_t>(hit.last), from);
          if (r.matched) {
            level.hits.push_back(Hit{hit.position, r.first, r.last, false});
            continue;
          }
          // The direct run started at a word start holding a character of the first group,
          // so the swapped form is worth a walk.
          if (name.hasSwapped) {
            r = Walk(text(name.swapped), matcher, groups);
            if (r.matched) level.hits.push_back(Hit{hit.position, r.first, r.last, true});
          }
        } else {
          MatchResult r = Continue(text(name.swapped), matcher, groups, k, static_cast<std::size_t>(hit.first),
                                   static_cast<std::size_t>(hit.last), from);
          if (r.matched) level.hits.push_back(Hit{hit.position, r.first, r.last, true});
        }
      }
    }
    levels.push_back(std::move(level));
  }

  std::vector<SearchResult> results;
  if (keys.empty()) {
    results.resize(ix.Size());
    for (std::size_t p = 0; p < results.size(); ++p) results[p].contact = &ix.Sorted(p);
  } else {
    const std::vector<Hit>& hits = levels.back().hits;
    results.resize(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      const Hit& hit = hits[i];
      SearchResult& result = results[i];
      result.contact = &ix.Sorted(hit.position);
      if (!hit.swapped) {
        result.ranges[0] = {hit.first, hit.last};
        result.rangeCount = 1;
      } else {
        // The run in "First Last" shown on "Last, First": from where it starts in First to
        // the end of the name, and the start of the name up to where it ends in Last.
        const SearchIndex::Name& name = ix.names[hit.position];
        const int nameLength = static_cast<int>(name.direct.length);
        const int firstLength = static_cast<int>(name.firstLength);
        result.ranges[0] = {static_cast<int>(name.comma) + 2 + hit.first, nameLength - 1};
        result.ranges[1] = {0, hit.last - firstLength - 1};
        result.rangeCount = 2;
      }
    }
  }
  return SearchResults(index, std::move(results));
}

SearchResults Search(const std::vector<ContactEntry>& contacts, const TypedKeys& keys) {
  return Searcher(std::make_shared<const SearchIndex>(contacts)).Search(keys);
}

}  // namespace BRN
