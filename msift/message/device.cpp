// The forms of DecodeHeaderText, WalkMessage and OutgoingCharsetName that take the device's own
// settings (its ANSI code page and language) instead of being given them.
#include "msift/message/mime.h"
#include "platform/machine/machine.h"

namespace msift::message {

namespace {
platform::machine::Machine& Device() { return platform::machine::Machine::Device(); }
}  // namespace

std::string DecodeHeaderText(std::string_view text, bool keepTrailing) {
  return DecodeHeaderText(text, keepTrailing, Device().AnsiCodePage());
}

void WalkMessage(std::string_view message, bool fullMessage, const BodySink& body,
                 const AttachmentSink& attachment) {
  WalkMessage(message, fullMessage, body, attachment, Device().AnsiCodePage());
}

std::string_view OutgoingCharsetName() { return OutgoingCharsetName(Device().LanguageId()); }

}  // namespace msift::message
