/*
 * Turns contact actions into calls to device programs. ComposeMessage quotes each value with
 * QuoteArgument, joins them in ComposeMessageParameters and starts the messaging application
 * through ShellExecuteExW. PlaceCall passes a number to the phone.
 */
#include "brindle/actions/messaging.h"

#include "platform/phone/phone.h"
#include "platform/win/win.h"

namespace BRN {

using namespace platform::win;

// Backslashes are held back until the next character decides their meaning. Before a quote, each
// one is doubled and one more escapes the quote: a\"b becomes "a\\\"b". Before any other character
// they pass through unchanged, so a\b stays "a\b".
std::u16string QuoteArgument(std::u16string_view argument) {
  std::u16string out = u"\"";
  std::size_t backslashes = 0;
  for (char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, u'\\');  // before the closing quote
  out += u'"';
  return out;
}

std::u16string ComposeMessageParameters(std::u16string_view service, std::u16string_view recipient,
                                        std::u16string_view body) {
  return u"-service " + QuoteArgument(service) + u" -to " + QuoteArgument(recipient) + u" -body " +
         QuoteArgument(body);
}

void ComposeMessage(std::u16string_view service, std::u16string_view recipient, std::u16string_view body) {
  std::u16string parameters = ComposeMessageParameters(service, recipient, body);
  SHELLEXECUTEINFO info;
  info.cbSize = kShellExecuteInfoSize;
  info.lpFile = u"\\windows\\tmail.exe";
  info.lpParameters = parameters.c_str();
  ShellExecuteExW(&info);
}

void PlaceCall(std::u16string_view number) {
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // A string_view need not be null-terminated, so the number is copied into a string that
  // pszDestAddress can point to.
  std::u16string destination(number);
  platform::phone::PHONEMAKECALLINFO info;
  info.cbSize = platform::phone::kPhoneMakeCallInfoSize;
  info.dwFlags = 0;
  info.pszDestAddress = destination.c_str();
  platform::phone::PhoneMakeCall(&info);
  SetCursor(old);
}

}  // namespace BRN
