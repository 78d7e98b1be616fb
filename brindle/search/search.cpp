#include "brindle/search/search.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/text/text.h"

namespace BRN {

namespace {

// The typed groups prepared for a walk over many names: ASCII characters are tested in a
// bitmap of each group, others by a look through the group.
class KeyMatcher {
 public:
  explicit KeyMatcher(const TypedKeys& keys) : keys_(keys), ascii_(keys.size()) {
    for (std::size_t j = 0; j < keys.size(); ++j) {
      for (char16_t c : keys[j]) {
        if (c < 128) ascii_[j][c >> 6] |= std::uint64_t{1} << (c & 63);
      }
    }
  }

  // startCandidate (when given) learns whether any place where a run may start holds a
  // character of the first group: when none does, no reordering of the same words can
  // match either.
  MatchResult Match(std::u16string_view text, bool* startCandidate = nullptr) const {
    MatchResult result;
    if (keys_.empty()) {
      result.matched = true;
      return result;
    }
    std::size_t j = 0;        // groups matched so far
    bool afterSpace = true;   // the start of the text counts as after a space
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t raw = text[i];
      const bool mayStartHere = afterSpace;
      afterSpace = raw == u' ';
      // No run under way and none may start here: a separator would be skipped and any
      // other character not tested, and either way no run is under way after it.
      if (j == 0 && !mayStartHere) continue;
      const char16_t c = Lower(raw);
      if (IsSeparator(c)) continue;
      if (startCandidate && mayStartHere && Contains(0, c)) *startCandidate = true;
      if (Contains(j, c)) {
        if (j == 0) result.first = static_cast<int>(i);
        result.last = static_cast<int>(i);
        if (++j == keys_.size()) {
          result.matched = true;
          return result;
        }
      } else {
        j = 0;  // the failing character is not tried again as a start
      }
    }
    return MatchResult{};
  }

 private:
  static char16_t Lower(char16_t c) {
    if (c < 128) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    return platform::text::ToLower(c);
  }
  static bool IsSeparator(char16_t c) {
    return c == u' ' || c == u'&' || c == u'\'' || c == u',' || c == u'-' || c == u'.' || c == u'_';
  }
  bool Contains(std::size_t j, char16_t c) const {
    if (c < 128) return (ascii_[j][c >> 6] >> (c & 63)) & 1;
    return ContainsOther(j, c);
  }
  bool ContainsOther(std::size_t j, char16_t c) const {
    const KeyGroup& group = keys_[j];
    return std::find(group.begin(), group.end(), c) != group.end();
  }

  const TypedKeys& keys_;
  std::vector<std::array<std::uint64_t, 2>> ascii_;
};

}  // namespace

std::u16string ContactDetails(const std::u16string& home, const std::u16string& mobile,
                              const std::u16string& business, const std::u16string& email) {
  std::u16string details = !home.empty() ? home : !mobile.empty() ? mobile : business;
  if (!email.empty()) details += u" " + email;
  return details;
}

MatchResult Match(std::u16string_view text, const TypedKeys& keys) { return KeyMatcher(keys).Match(text); }

std::vector<SearchResult> Search(const std::vector<ContactEntry>& contacts, const TypedKeys& keys) {
  std::vector<SearchResult> results;
  const KeyMatcher matcher(keys);
  std::u16string alternative;  // reused: "First Last" of a "Last, First" name
  for (const ContactEntry& contact : contacts) {
    std::vector<HighlightRange> highlights;
    const std::u16string& name = contact.name;
    bool mayStart = false;
    MatchResult direct = matcher.Match(name, &mayStart);
    bool matched = direct.matched;
    if (matched && direct.first != -1) highlights.push_back({direct.first, direct.last});
    // "First Last" has the same words, so the same characters where a run may start.
    if (!matched && mayStart) {
      const std::size_t g = name.find(u", ");
      if (g != std::u16string::npos) {
        const std::u16string_view last = std::u16string_view(name).substr(0, g);
        const std::u16string_view first = std::u16string_view(name).substr(g + 2);
        alternative.assign(first);
        alternative += u' ';
        alternative.append(last);
        MatchResult swapped = matcher.Match(alternative);
        matched = swapped.matched;
        if (matched && swapped.first != -1) {
          const int nameLength = static_cast<int>(name.size());
          const int firstLength = static_cast<int>(first.size());
          highlights.push_back({static_cast<int>(g) + 2 + swapped.first, nameLength - 1});
          highlights.push_back({0, swapped.last - firstLength - 1});
        }
      }
    }
    if (matched) {
      SearchResult result;
      static_cast<ContactEntry&>(result) = contact;
      result.highlights = std::move(highlights);
      results.push_back(std::move(result));
    }
  }
  std::sort(results.begin(), results.end(),
            [](const SearchResult& a, const SearchResult& b) { return a.name < b.name; });
  return results;
}

}  // namespace BRN
