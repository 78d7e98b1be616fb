/*
 * Reads message stores, their folder trees and their messages through the MAPI wrapper, and writes
 * messages out as plain text files. ReadStoreTree opens each store's IPM subtree and fills a tree
 * of FolderNode values recursively. ReadFolderMessages and ReadMessage turn messages into
 * StoredMessage values, and only ReadMessage reads the body. ExportText renders one StoredMessage
 * as header lines plus body, and WriteExport writes a list of items into one file or into one
 * numbered file each, converting the text to the given code page. A failed MAPI call mostly leaves
 * out what it would have read instead of stopping the rest of the read.
 */
#include "msift/textexport/export_text.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/mapi/store_list.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace msift::textexport {

namespace mapi = platform::mapi;
namespace fs = platform::fs;
using mapi::FAILED;

namespace {

std::u16string Ascii(const char* s) { return platform::text::AsciiToWide(s); }

std::optional<std::u16string> UnicodeOf(const std::vector<mapi::SPropValue>& values, mapi::PropTag tag) {
  const auto* value = mapi::FindProp(values, tag);
  if (!value) return std::nullopt;
  return *value->Unicode();
}

void AddFolders(mapi::MsgStore& store, mapi::Folder& folder, std::vector<FolderNode>& into) {
  std::unique_ptr<mapi::Table> table;
  if (FAILED(folder.GetHierarchyTable(0, table))) return;
  if (FAILED(table->SetColumns({mapi::PR_DISPLAY_NAME, mapi::PR_ENTRYID, mapi::PR_SUBFOLDERS}))) return;
  mapi::SRowSet rows;
  // Rows are read one at a time until QueryRows fails or returns none.
  while (!FAILED(table->QueryRows(1, 0, rows)) && !rows.empty()) {
    const auto& row = rows[0];
    // A row without an entry id cannot be opened, so it is skipped; the table has already moved
    // past it.
    if (!row[1].Bin()) continue;
    FolderNode node{row[0].Unicode() ? *row[0].Unicode() : std::u16string(), *row[1].Bin(), {}};
    // Only folders flagged as having subfolders are opened, and the children are filled in before
    // the node is moved into the list.
    if (row[2].Boolean() && *row[2].Boolean()) {
      std::unique_ptr<mapi::Folder> child;
      if (!FAILED(store.OpenEntry(node.id, 0, child))) AddFolders(store, *child, node.children);
    }
    into.push_back(std::move(node));
  }
}

StoredMessage Describe(mapi::Message& message, const mapi::EntryId& id) {
  StoredMessage out;
  out.id = id;
  std::vector<mapi::SPropValue> values;
  message.GetProps({mapi::PR_SENDER_EMAIL_ADDRESS, mapi::PR_SUBJECT, mapi::PR_MESSAGE_DELIVERY_TIME,
                    mapi::PR_LAST_MODIFICATION_TIME},
                   mapi::MAPI_UNICODE, values);
  out.from = UnicodeOf(values, mapi::PR_SENDER_EMAIL_ADDRESS);
  out.subject = UnicodeOf(values, mapi::PR_SUBJECT);
  // The delivery time is preferred, and the last modification time is used only when a message has
  // none.
  if (const auto* delivered = mapi::FindProp(values, mapi::PR_MESSAGE_DELIVERY_TIME)) {
    out.time = *delivered->SysTime();
  } else if (const auto* modified = mapi::FindProp(values, mapi::PR_LAST_MODIFICATION_TIME)) {
    out.time = *modified->SysTime();
  }
  std::unique_ptr<mapi::Table> table;
  if (!FAILED(message.GetRecipientTable(0, table)) &&
      !FAILED(table->SetColumns({mapi::PR_RECIPIENT_TYPE, mapi::PR_DISPLAY_NAME, mapi::PR_ADDRTYPE, mapi::PR_EMAIL_ADDRESS}))) {
    mapi::SRowSet rows;
    // Recipients come in batches of 20 until the table is exhausted; a missing column leaves that
    // RecipientInfo field at its default.
    while (!FAILED(table->QueryRows(20, 0, rows)) && !rows.empty()) {
      for (const auto& row : rows) {
        RecipientInfo recipient;
        if (row[0].Long()) recipient.type = *row[0].Long();
        if (row[1].Unicode()) recipient.displayName = *row[1].Unicode();
        if (row[2].Unicode()) recipient.addressType = *row[2].Unicode();
        if (row[3].Unicode()) recipient.address = *row[3].Unicode();
        out.recipients.push_back(std::move(recipient));
      }
    }
  }
  return out;
}

std::u16string BodyOf(mapi::Message& message) {
  std::unique_ptr<mapi::Stream> stream;
  if (FAILED(message.OpenProperty(mapi::PR_BODY, mapi::STGM_READ, stream))) return {};
  std::string bytes;
  char buffer[8192];
  std::uint32_t read = 0;
  while (!FAILED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
  // The stream holds the body as UTF-16LE bytes.
  std::u16string body = platform::text::FromUtf16Le(bytes);
  if (auto nul = body.find(u'\0'); nul != std::u16string::npos) body.resize(nul);  // the text ends at its NUL
  return body;
}

struct LocalTime {
  fs::SystemTime time;
  int offsetMinutes = 0;  // local time minus UTC
};

std::optional<LocalTime> ToLocal(fs::FileTime utc) {
  auto local = fs::FileTimeToLocalFileTime(utc);
  if (!local) return std::nullopt;
  auto st = fs::FileTimeToSystemTime(*local);
  if (!st) return std::nullopt;
  // This is the difference in FILETIME ticks between local time and UTC; divided by one minute's
  // worth of ticks it gives the offset, so a zone two hours ahead of UTC gives 120.
  const auto difference = static_cast<std::int64_t>(*local) - static_cast<std::int64_t>(utc);
  return LocalTime{*st, static_cast<int>(difference / static_cast<std::int64_t>(60 * fs::kTicksPerSecond))};
}

std::u16string Joined(const StoredMessage& message, std::uint32_t type) {
  std::u16string list;
  for (const auto& recipient : message.recipients) {
    if (recipient.type != type) continue;
    if (!list.empty()) list += u"; ";
    list += RecipientName(recipient);
  }
  return list;
}

bool WriteAll(fs::File& file, const std::string& bytes) {
  auto written = file.Write(bytes.data(), bytes.size());
  // A short write counts as a failure, just as an error does.
  return written && *written == bytes.size();
}

}  // namespace

std::vector<StoreNode> ReadStoreTree(mapi::Session& session) {
  std::vector<StoreNode> stores;
  std::vector<mapi::StoreEntry> entries;
  // If the stores cannot be listed, the tree is empty.
  if (FAILED(mapi::GetMsgStores(session, entries))) return stores;
  for (auto& entry : entries) {
    StoreNode node{std::move(entry.displayName), std::move(entry.entryId), {}};
    std::unique_ptr<mapi::MsgStore> store;
    std::vector<mapi::SPropValue> values;
    std::unique_ptr<mapi::Folder> subtree;
    // A store that cannot be opened, or that has no IPM subtree, is still listed, just without
    // folders.
    if (!FAILED(session.OpenMsgStore(node.id, mapi::MDB_NO_DIALOG | mapi::MAPI_BEST_ACCESS, store)) &&
        !FAILED(store->GetProps({mapi::PR_IPM_SUBTREE_ENTRYID}, 0, values)) && values[0].Bin() &&
        !FAILED(store->OpenEntry(*values[0].Bin(), 0, subtree))) {
      AddFolders(*store, *subtree, node.folders);
    }
    stores.push_back(std::move(node));
  }
  return stores;
}

std::vector<StoredMessage> ReadFolderMessages(mapi::MsgStore& store, const mapi::EntryId& folderId) {
  std::vector<StoredMessage> messages;
  std::unique_ptr<mapi::Folder> folder;
  std::unique_ptr<mapi::Table> table;
  if (FAILED(store.OpenEntry(folderId, 0, folder)) || FAILED(folder->GetContentsTable(0, table)) ||
      FAILED(table->SetColumns({mapi::PR_ENTRYID}))) {
    return messages;
  }
  mapi::SRowSet rows;
  // Each message is opened by its entry id; one that fails to open is left out, and reading goes
  // on with the rest.
  while (!FAILED(table->QueryRows(20, 0, rows)) && !rows.empty()) {
    for (const auto& row : rows) {
      std::unique_ptr<mapi::Message> message;
      if (!row[0].Bin() || FAILED(store.OpenEntry(*row[0].Bin(), 0, message))) continue;
      messages.push_back(Describe(*message, *row[0].Bin()));
    }
  }
  return messages;
}

std::optional<StoredMessage> ReadMessage(mapi::MsgStore& store, const mapi::EntryId& id) {
  std::unique_ptr<mapi::Message> message;
  if (FAILED(store.OpenEntry(id, 0, message))) return std::nullopt;
  StoredMessage out = Describe(*message, id);
  // Only a single-message read fetches the body; the folder listing leaves it empty.
  out.body = BodyOf(*message);
  return out;
}

std::u16string RecipientName(const RecipientInfo& recipient) {
  // The store writer gives a recipient only its address: then the address is its name.
  const std::u16string& name = recipient.displayName.empty() ? recipient.address : recipient.displayName;
  // An SMS recipient shows its address in angle brackets after the name; when there is no display
  // name, the address appears twice.
  if (recipient.addressType == u"SMS") return name + u" <" + recipient.address + u">";
  return name;
}

std::u16string ToColumn(const StoredMessage& message) {
  for (const auto& recipient : message.recipients) {
    // Only the first To recipient is shown in the column.
    if (recipient.type == mapi::MAPI_TO) return RecipientName(recipient);
  }
  return {};
}

std::u16string DateColumn(const StoredMessage& message) {
  if (!message.time) return {};
  auto local = ToLocal(*message.time);
  if (!local) return {};
  char buffer[32];
  // Shows day, month and year in local time: 5 January 2024 gives "05.01.2024".
  std::snprintf(buffer, sizeof buffer, "%02d.%02d.%d", local->time.day, local->time.month, local->time.year);
  return Ascii(buffer);
}

std::u16string ExportText(const StoredMessage& message) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::u16string text;
  if (message.time) {
    if (auto local = ToLocal(*message.time)) {
      const fs::SystemTime& t = local->time;
      const int offset = local->offsetMinutes;
      char buffer[96];
      // Month 1 to 12 maps to index 0 to 11 through (month + 11) % 12, and dayOfWeek % 7 keeps the
      // day index in range; an offset of -90 minutes prints as "-0130".
      std::snprintf(buffer, sizeof buffer, "Date: %s, %d %s %d %d:%d:%d %c%02d%02d\r\n", kDays[t.dayOfWeek % 7], t.day,
                    kMonths[(t.month + 11) % 12], t.year, t.hour, t.minute, t.second, offset < 0 ? '-' : '+',
                    std::abs(offset) / 60, std::abs(offset) % 60);
      text += Ascii(buffer);
    }
  }
  if (message.from) text += u"From: " + *message.from + u"\r\n";
  const std::pair<std::uint32_t, const char16_t*> lines[] = {
      {mapi::MAPI_TO, u"To: "}, {mapi::MAPI_CC, u"CC: "}, {mapi::MAPI_BCC, u"BCC: "}};
  for (const auto& [type, name] : lines) {
    std::u16string list = Joined(message, type);
    if (!list.empty()) text += name + list + u"\r\n";
  }
  if (message.subject) text += u"Subject: " + *message.subject + u"\r\n";
  // Only values that are present get a line, and the body follows the header lines directly, with
  // no empty line between them.
  if (!message.body.empty()) text += message.body + u"\r\n";
  return text;
}

std::u16string DefaultExportPath(std::u16string_view storeName, const std::vector<std::u16string>& folderPath) {
  std::u16string path = u"\\My Documents\\" + std::u16string(storeName);
  for (const auto& name : folderPath) path += u"\\" + name;
  // A store "Mail" with folders {"Inbox"} gives \My Documents\Mail\Inbox.txt.
  return path + u".txt";
}

std::u16string NumberedPath(const fs::FileSystem& files, std::u16string_view path, int position) {
  // The extension is looked for in the file name only, never in a folder's name.
  const std::size_t nameStart = path.rfind(u'\\') == std::u16string_view::npos ? 0 : path.rfind(u'\\') + 1;
  std::size_t dot = path.rfind(u'.');
  // When a dot appears only in a folder name, or nowhere, the extension is empty and the number
  // goes at the end.
  if (dot == std::u16string_view::npos || dot < nameStart) dot = path.size();
  const std::u16string base(path.substr(0, dot)), extension(path.substr(dot));
  // Counts up from position until a name is free: Inbox.txt at position 3 tries Inbox0003.txt,
  // then Inbox0004.txt; numbers above 9999 simply get wider.
  for (int counter = position;; ++counter) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", counter);
    std::u16string candidate = base + Ascii(number) + extension;
    if (!files.Exists(candidate)) return candidate;
  }
}

ExportResult WriteExport(const fs::FileSystem& files, std::u16string_view path, bool singleFile,
                         const std::vector<ExportItem>& items, unsigned codePage) {
  ExportResult result;
  // An empty path writes nothing and returns the default result.
  if (path.empty()) return result;
  // Every folder on the path, each prefix that ends before a backslash.
  for (std::size_t i = 1; i < path.size(); ++i) {
    // Starting at 1 skips a leading backslash; a failure here is ignored, and a folder that is
    // really missing shows up when the file is opened.
    if (path[i] == u'\\') (void)files.CreateDirectory(path.substr(0, i));
  }
  auto open = [&](const std::u16string& file) -> std::optional<fs::File> {
    // CREATE_ALWAYS replaces a file that already exists.
    auto opened = files.Open(file, fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
    if (!opened) return std::nullopt;
    return std::move(*opened);
  };
  // Marks the result as failed, names the path that failed and returns it, keeping the files
  // already listed.
  auto fail = [&](const std::u16string& file) {
    result.ok = false;
    result.failedPath = file;
    return result;
  };
  const std::u16string whole(path);
  if (singleFile) {
    auto file = open(whole);
    if (!file) return fail(whole);
    // The file is listed before anything is written, so a failed write still names it among the
    // files.
    result.files.push_back(whole);
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string bytes = platform::text::WideToAnsi(ExportText(*items[i].message), codePage);
      // Messages are separated by one extra CR LF, and none follows the last one.
      if (i + 1 < items.size()) bytes += "\r\n";  // between messages
      if (!WriteAll(*file, bytes)) return fail(whole);
    }
    if (!file->Close()) return fail(whole);
    return result;
  }
  for (const auto& item : items) {
    // Each item gets its own file, numbered from its position and skipping names already taken, so
    // files from an earlier export are not overwritten.
    const std::u16string name = NumberedPath(files, whole, item.position);
    auto file = open(name);
    if (!file) return fail(name);
    result.files.push_back(name);
    if (!WriteAll(*file, platform::text::WideToAnsi(ExportText(*item.message), codePage)) || !file->Close()) {
      return fail(name);
    }
  }
  return result;
}

}  // namespace msift::textexport
