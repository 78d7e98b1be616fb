/*
 * Writes one message fetched over POP3 into a MAPI message store, and turns a Date header into a
 * UTC file time. StoreRetrievedMessage logs on, finds the store by name and creates a message in
 * its receive folder. It sets the sender, subject, delivery time and To recipient from the
 * HeaderEntry, then clears the message flags. WalkMessage then feeds the body sink, which streams
 * UTF-16LE text, and the attachment sink, which calls AddAttachment once per part. Failures of
 * StoreRetrievedMessage reach the caller through the WriterOutput callbacks and a false result;
 * AddAttachment prints its failures to stderr through Failed.
 */
#include "msift/message/store_writer.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "msift/message/mime.h"
#include "platform/machine/machine.h"
#include "platform/mapi/store_list.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace msift::message {

namespace mapi = platform::mapi;
using mapi::FAILED;
using mapi::HRESULT;

namespace {

// "CEMAPI: FAILED(%x) at %hs:%d", written where a debugger would show it.
bool Failed(HRESULT hr, int line) {
  // Returns false on success, so callers can write `if (Failed(hr = ..., __LINE__)) return hr;`;
  // the caller supplies the line and the file name is fixed text.
  if (!FAILED(hr)) return false;
  std::fprintf(stderr, "CEMAPI: FAILED(%x) at %s:%d\n", static_cast<unsigned>(hr), "store_writer", line);
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of up to `maxDigits` digits at `pos`; nothing when there is no digit there.
std::optional<unsigned> NumberAt(std::string_view text, std::size_t pos, std::size_t maxDigits) {
  // Reads at most maxDigits digits and stops at the first non-digit: "2024:" at 0 with maxDigits 2
  // gives 20.
  if (pos >= text.size() || !IsDigit(text[pos])) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = pos; i < text.size() && i < pos + maxDigits && IsDigit(text[i]); ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

}  // namespace

// The fields sit at fixed offsets from the space behind the day. For "Tue, 5 Mar 2024 14:07:09
// -0130" that space is at 6, so the year is at 11, the hour at 16, the minute at 19, the second at
// 22, the sign at 25 and the zone at 26 and 28; the result is 14:07:09 plus 1 h 30 min as UTC.
std::optional<platform::fs::FileTime> ParseDateHeader(std::string_view date) {
  std::size_t first = 0;
  while (first < date.size() && !IsDigit(date[first])) ++first;
  // The day: the whole number (a day of more than two digits is no day).
  std::size_t end = first;
  while (end < date.size() && IsDigit(date[end])) ++end;
  // No digit at all, or a day such as "123", gives nothing.
  if (first == date.size() || end - first > 2) return std::nullopt;
  unsigned day = *NumberAt(date, first, 2);
  std::size_t space = date.find(' ', end);
  // At least three characters must follow the space, for the month name.
  if (space == std::string_view::npos || space + 4 > date.size()) return std::nullopt;

  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov"};
  unsigned month = 12;  // anything else counts as December
  // The names compare case-sensitively, so "mar" also falls to December.
  for (unsigned m = 0; m < 11; ++m) {
    if (date.substr(space + 1, 3) == kMonths[m]) {
      month = m + 1;
      break;
    }
  }
  auto year = NumberAt(date, space + 5, 4);
  auto hour = NumberAt(date, space + 10, 2);
  auto minute = NumberAt(date, space + 13, 2);
  if (!year || !hour || !minute) return std::nullopt;
  // The seconds and the zone are optional: a missing second counts as 0, and a missing zone means
  // no shift.
  unsigned second = NumberAt(date, space + 16, 2).value_or(0);
  // Without a '-' at the sign's place, the zone counts as east of UTC, whether or not a '+' is
  // there.
  const bool west = space + 19 < date.size() && date[space + 19] == '-';
  unsigned zoneHours = NumberAt(date, space + 20, 2).value_or(0);
  unsigned zoneMinutes = NumberAt(date, space + 22, 2).value_or(0);

  platform::fs::SystemTime local;
  local.year = static_cast<std::uint16_t>(*year);
  local.month = static_cast<std::uint16_t>(month);
  local.day = static_cast<std::uint16_t>(day);
  local.hour = static_cast<std::uint16_t>(*hour);
  local.minute = static_cast<std::uint16_t>(*minute);
  local.second = static_cast<std::uint16_t>(second);
  // When the platform conversion refuses the fields, nothing is returned.
  auto time = platform::fs::SystemTimeToFileTime(local);
  if (!time) return std::nullopt;
  // UTC is the local time less the zone (east of UTC) or plus it (west).
  const platform::fs::FileTime zone = (zoneHours * 3600ull + zoneMinutes * 60ull) * platform::fs::kTicksPerSecond;
  if (west) {
    // Keeps the sum within the int64 range; the store-writer fuzz target traps on any time above
    // that maximum.
    if (*time > std::numeric_limits<std::int64_t>::max() - zone) return std::nullopt;
    return *time + zone;
  }
  if (*time < zone) return std::nullopt;
  return *time - zone;
}

HRESULT AddAttachment(mapi::Message& message, std::u16string_view fileName, const void* data, std::size_t length) {
  HRESULT hr = mapi::S_OK;
  // Lengths above 4 GiB - 1 are refused before any attachment is created, because the size
  // property and the stream write take 32 bits.
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    Failed(mapi::MAPI_E_INVALID_PARAMETER, __LINE__);
    return mapi::MAPI_E_INVALID_PARAMETER;
  }
  std::uint32_t num = 0;
  std::unique_ptr<mapi::Attach> attach;
  // Each step's failure is printed with its line and returned at once; an attachment created
  // before a later failure is not removed here.
  if (Failed(hr = message.CreateAttach(0, num, attach), __LINE__)) return hr;
  if (Failed(hr = attach->SetProps({mapi::PropUnicode(mapi::PR_ATTACH_FILENAME, std::u16string(fileName)),
                                     mapi::PropLong(mapi::PR_ATTACH_SIZE, static_cast<std::uint32_t>(length))}),
             __LINE__)) {
    return hr;
  }
  std::unique_ptr<mapi::Stream> stream;
  if (Failed(hr = attach->OpenProperty(mapi::PR_ATTACH_DATA_BIN, mapi::STGM_WRITE | mapi::MAPI_CREATE | mapi::MAPI_MODIFY,
                                       stream),
             __LINE__)) {
    return hr;
  }
  std::uint32_t written = 0;
  if (Failed(hr = stream->Write(data, static_cast<std::uint32_t>(length), &written), __LINE__)) return hr;
  if (Failed(hr = stream->Commit(0), __LINE__)) return hr;
  if (Failed(hr = attach->SaveChanges(mapi::KEEP_OPEN_READWRITE), __LINE__)) return hr;
  return hr;
}

bool StoreRetrievedMessage(const HeaderEntry& entry, std::string_view messageText, bool fullMessage,
                           std::u16string_view messageStore, const WriterOutput& output) {
  auto& device = platform::machine::Machine::Device();
  const unsigned codePage = device.AnsiCodePage();
  // Log lines are dropped when the output has no appendLog callback.
  auto log = [&](const std::u16string& line) {
    if (output.appendLog) output.appendLog(line);
  };
  // A step of the store failed: say which message and why.
  auto storeFailed = [&] {
    log(u"ERROR: Could not store message " + platform::text::AsciiToWide(std::to_string(entry.number)) + u": " +
        platform::text::Utf8ToWide(mapi::LastErrorText()));
    return false;
  };

  // 1. The session and the store of the account's name, row by row.
  if (FAILED(mapi::MAPIInitialize())) return storeFailed();
  std::unique_ptr<mapi::Session> session;
  if (FAILED(mapi::MAPILogonEx(session))) return storeFailed();
  mapi::EntryId storeId;
  const mapi::HRESULT found = mapi::FindMsgStore(*session, messageStore, storeId);
  // A missing store gets its own message naming it, instead of the MAPI error text.
  if (found == mapi::MAPI_E_NOT_FOUND) {
    log(u"ERROR: No message store named \"" + std::u16string(messageStore) + u"\", message " +
        platform::text::AsciiToWide(std::to_string(entry.number)) + u" not stored");
    return false;
  }
  if (FAILED(found)) return storeFailed();

  // 2. Its receive folder and a new message there.
  std::unique_ptr<mapi::MsgStore> store;
  if (FAILED(session->OpenMsgStore(storeId, mapi::MDB_NO_DIALOG | mapi::MAPI_BEST_ACCESS, store))) return storeFailed();
  mapi::EntryId folderId;
  // The empty message class asks for the store's default receive folder.
  if (FAILED(store->GetReceiveFolder(u"", mapi::MAPI_UNICODE, folderId))) return storeFailed();
  std::unique_ptr<mapi::Folder> folder;
  if (FAILED(store->OpenEntry(folderId, mapi::MAPI_BEST_ACCESS, folder))) return storeFailed();
  std::unique_ptr<mapi::Message> message;
  if (FAILED(folder->CreateMessage(0, message))) return storeFailed();

  // 3.-5. Sender, subject, delivery time and the To recipient, each only when present.
  std::vector<mapi::SPropValue> props;
  if (entry.from) props.push_back(mapi::PropUnicode(mapi::PR_SENDER_EMAIL_ADDRESS, platform::text::AnsiToWide(*entry.from, codePage)));
  if (entry.subject) props.push_back(mapi::PropUnicode(mapi::PR_SUBJECT, platform::text::AnsiToWide(*entry.subject, codePage)));
  if (entry.date) {
    if (auto delivered = ParseDateHeader(*entry.date)) {
      props.push_back(mapi::PropSysTime(mapi::PR_MESSAGE_DELIVERY_TIME, *delivered));
    }
  }
  // SetProps is skipped when there is no sender, no subject and no parseable date; an unparseable
  // date is left out, not treated as an error.
  if (!props.empty() && FAILED(message->SetProps(props))) return storeFailed();
  if (entry.to) {
    mapi::SRow recipient = {mapi::PropLong(mapi::PR_RECIPIENT_TYPE, mapi::MAPI_TO),
                            mapi::PropUnicode(mapi::PR_ADDRTYPE, u"SMTP"),
                            mapi::PropUnicode(mapi::PR_EMAIL_ADDRESS, platform::text::AnsiToWide(*entry.to, codePage))};
    if (FAILED(message->ModifyRecipients(mapi::MODRECIP_ADD, {recipient}))) return storeFailed();
  }

  // 6. Unread.
  std::vector<mapi::SPropValue> flags;
  if (FAILED(message->GetProps({mapi::PR_MESSAGE_FLAGS}, 0, flags))) return storeFailed();
  // Setting the flags to 0 clears every flag, which leaves the message unread.
  if (FAILED(message->SetProps({mapi::PropLong(mapi::PR_MESSAGE_FLAGS, 0)}))) return storeFailed();

  // 7.-8. The body through a stream, the attachments as the walk finds them. The body texts
  // follow one another with one NUL at the end, so a reader that stops at the first NUL still
  // gets every text part.
  std::unique_ptr<mapi::Stream> body;
  if (FAILED(message->OpenProperty(mapi::PR_BODY, mapi::STGM_WRITE | mapi::MAPI_CREATE | mapi::MAPI_MODIFY, body))) {
    return storeFailed();
  }
  bool bodyWritten = false;
  bool bodyFailed = false;
  auto writeBody = [&](std::u16string_view text) {
    // Each piece becomes UTF-16LE bytes. A piece over 4 GiB - 1 bytes, or a failed write, marks
    // the body failed, yet later pieces are still written.
    const std::string bytes = platform::text::ToUtf16Le(text);
    std::uint32_t written = 0;
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max() ||
        FAILED(body->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written))) {
      bodyFailed = true;
    }
    bodyWritten = true;
  };
  bool complete = true;
  try {
    // AddAttachment reports a failed attachment on stderr, and the walk goes on.
    WalkMessage(
        messageText, fullMessage, [&](std::u16string_view text) { writeBody(text); },
        [&](std::u16string_view name, std::string_view data) { AddAttachment(*message, name, data.data(), data.size()); },
        codePage);
  } catch (const std::bad_alloc&) {
    // What was walked until now stays with the message.
    complete = false;
    if (output.messageBox) output.messageBox(u"Not enough memory", u"ERROR");
  }
  // The NUL is one UTF-16 unit (two zero bytes), written only when some body text arrived; a
  // message with no body text keeps an empty body stream.
  if (bodyWritten) writeBody(std::u16string_view(u"\0", 1));
  if (bodyFailed) return storeFailed();

  // 9. Release the stream, then store the message whole.
  body.reset();
  // The message is saved even after a bad_alloc, so a partial message stays in the store while the
  // caller gets false.
  if (FAILED(message->SaveChanges(0))) return storeFailed();
  return complete;
}

}  // namespace msift::message
