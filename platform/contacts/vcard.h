#pragma once
// Reading contacts from vCard text: versions 2.1 (as older phones export it), 3.0 and 4.0.
//
// The reader unfolds continued lines, joins quoted-printable soft line breaks and the bare
// continuation lines of 2.1's base64 values, decodes quoted-printable and base64 values,
// converts each value from its CHARSET (3.0 and 4.0: UTF-8; 2.1 without a charset: UTF-8
// when the bytes are valid UTF-8, else the fallback code page) and undoes the backslash
// escapes of text values. It keeps only what a contact finder reads: the names, the home,
// mobile and work numbers and the first e-mail address.
//
// A card that cannot be read (no END:VCARD, a property line without ":", a version, charset
// or encoding it does not know, a value that does not decode) is reported with the line
// and the reason; the cards around it are read as usual. Every read stays inside the text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::contacts {

struct VCard {
  std::string version;  // "2.1", "3.0" or "4.0"
  std::u16string formattedName;  // FN
  // N: family;given;additional;prefixes;suffixes
  std::u16string familyName;
  std::u16string givenName;
  std::u16string organization;  // the first part of ORG
  // The first number of each kind in the card's order. A TEL typed home, cell or work
  // (and not fax or pager) fills its kind; one without any of the three kinds fills the
  // mobile number when the card has no cell number.
  std::u16string homePhone;
  std::u16string mobilePhone;
  std::u16string businessPhone;
  std::u16string email;  // the first EMAIL

  // The name the contact is filed and shown under: "Family, Given" from N (or the one of
  // the two that is there), else FN, else the organisation.
  std::u16string FileAs() const;
};

// One BEGIN:VCARD ... END:VCARD found in the text.
struct VCardEntry {
  std::size_t line = 0;   // the 1-based line of its BEGIN:VCARD
  std::size_t begin = 0;  // its bytes: from the start of the BEGIN line ...
  std::size_t end = 0;    // ... to after the END line's line end
  std::optional<VCard> card;  // empty when the card cannot be read
  std::string error;          // then: "line N: reason"
};

// Every card of a text in order. Text outside cards is ignored.
std::vector<VCardEntry> ReadVCards(std::string_view text, unsigned fallbackCodePage);

}  // namespace platform::contacts
