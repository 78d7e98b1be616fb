#pragma once
// What the contact actions hand to the device's programs: a call through the phone, a message
// through the device's messaging application "\windows\tmail.exe".
#include <string>
#include <string_view>

namespace BRN {

// One argument in double quotes, read back whole by the device's command-line rules: a
// double quote inside becomes \" and the backslashes before it (or before the closing
// quote) are doubled. Other texts come out as "text".
std::u16string QuoteArgument(std::u16string_view argument);

// -service "SERVICE" -to "RECIPIENT" -body "BODY"
std::u16string ComposeMessageParameters(std::u16string_view service, std::u16string_view recipient,
                                        std::u16string_view body = {});

// Starts the messaging application with those parameters. Its failure is not reported.
void ComposeMessage(std::u16string_view service, std::u16string_view recipient, std::u16string_view body = {});

// Calls a number under the wait cursor. Its failure is not reported.
void PlaceCall(std::u16string_view number);

}  // namespace BRN
