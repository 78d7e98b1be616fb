#pragma once
// The store writer: a message retrieved from the POP3 server becomes a new message in the
// receive folder of the device message store the account names, where the device's mail
// program shows it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "msift/message/header_entry.h"
#include "platform/fs/filetime.h"
#include "platform/mapi/mapi.h"

namespace msift::message {

// What the writer tells the person: log lines, and the message box for running out of memory.
struct WriterOutput {
  std::function<void(std::u16string_view line)> appendLog;
  std::function<void(std::u16string_view text, std::u16string_view caption)> messageBox;
};

// Stores a retrieved message: `messageText` is the whole RETR or TOP reply, `fullMessage` says
// which (a TOP reply may be cut anywhere), `entry` gives the decoded From, To and Subject texts
// and the raw Date text of its header list entry, `messageStore` the account's "Message
// Store". The message appears in the store's receive folder whole, with its body and
// attachments, in one step at the end.
//
// True when the message is safely stored. False, with an "ERROR: " log line, when the store
// name matches no store or the store fails; nothing is stored then. Running out of memory
// while walking the message shows "Not enough memory" (caption "ERROR"), stores what was
// walked until then and gives false.
bool StoreRetrievedMessage(const HeaderEntry& entry, std::string_view messageText, bool fullMessage,
                           std::u16string_view messageStore, const WriterOutput& output);

// Adds an attachment to a message being written: its file name, its size and its data
// (written through a stream). Returns the last result of the store; when a step fails the
// rest is skipped and "CEMAPI: FAILED(<code>) at store_writer:<line>" goes to stderr. The
// message itself is kept either way.
platform::mapi::HRESULT AddAttachment(platform::mapi::Message& message, std::u16string_view fileName,
                                      const void* data, std::size_t length);

// The "Date:" header text as a FILETIME in UTC: the day is the number at the first digit;
// behind the space that follows it come the month name ("Jan" to "Nov", anything else counts
// as December) and, at fixed distances from that space, the year (+5), hour (+10), minute
// (+13), second (+16), the zone's sign (+19), hours (+20) and minutes (+22). The zone is taken
// off (added for '-'), carrying across day, month and year ends. Nothing when the text has no
// day, month, year, hour or minute where they belong, or names no real time; missing seconds
// or zone count as 0.
std::optional<platform::fs::FileTime> ParseDateHeader(std::string_view date);

}  // namespace msift::message
