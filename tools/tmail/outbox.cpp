/*
 * Queues drafts into a store's Outbox and inspects message stores through a MAPI-style session.
 * Every public entry point first logs on with Logon and then opens the stores, folders, messages
 * or attachments it needs. Failures go into the caller's error string, usually through Fail, and
 * the call returns false or nullopt. Entry ids cross the command line as hex text: Hex writes them
 * and FromHex reads them back. ListFolder prints recipient lists joined with "; ", the same
 * separator ParseRecipients splits on.
 */
#include "tools/tmail/outbox.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/fs/filetime.h"
#include "platform/mapi/store_list.h"
#include "platform/text/hex.h"
#include "platform/text/text.h"

namespace tmail {

namespace mapi = platform::mapi;
namespace text = platform::text;

namespace {

std::string Utf8(std::u16string_view s) { return text::WideToUtf8(s); }

// A field on one line of a listing: tabs and line breaks shown as escapes.
std::string OneLine(std::u16string_view s) {
  std::string out;
  for (char c : Utf8(s)) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

std::u16string Trim(std::u16string_view s) {
  // Only spaces and tabs are stripped, from both ends. An all-blank input gives an empty string.
  std::size_t begin = 0, end = s.size();
  while (begin < end && (s[begin] == u' ' || s[begin] == u'\t')) ++begin;
  while (end > begin && (s[end - 1] == u' ' || s[end - 1] == u'\t')) --end;
  return std::u16string(s.substr(begin, end - begin));
}

std::string TimeText(mapi::FileTime time) {
  // If the time cannot be converted the text is "?". Otherwise it reads like 2024-01-05 09:03:07,
  // with no time zone; ValueText adds " UTC" itself.
  auto st = platform::fs::FileTimeToSystemTime(time);
  if (!st) return "?";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", st->year, st->month, st->day, st->hour,
                st->minute, st->second);
  return buffer;
}

// Always returns false, so callers can write return Fail(...). The platform's last error text is
// appended after ": " only when there is any.
bool Fail(std::string& error, const std::string& what) {
  error = what;
  std::string why = mapi::LastErrorText();
  if (!why.empty()) error += ": " + why;
  return false;
}

std::unique_ptr<mapi::Session> Logon(std::string& error) {
  std::unique_ptr<mapi::Session> session;
  // Both initialisation and logon must succeed. Either failure yields a null session with the
  // error filled in.
  if (mapi::FAILED(mapi::MAPIInitialize()) || mapi::FAILED(mapi::MAPILogonEx(session))) {
    Fail(error, "cannot open the device's message stores");
    return nullptr;
  }
  return session;
}

std::unique_ptr<mapi::MsgStore> OpenStore(mapi::Session& session, std::u16string_view name, std::string& error) {
  mapi::EntryId id;
  // A name the session cannot find sets a plain message without the platform error text. A store
  // that is found but cannot be opened goes through Fail and returns whatever store holds, usually
  // null.
  if (mapi::FAILED(mapi::FindMsgStore(session, name, id))) {
    error = "no message store named \"" + Utf8(name) + "\"";
    return nullptr;
  }
  std::unique_ptr<mapi::MsgStore> store;
  if (mapi::FAILED(session.OpenMsgStore(id, mapi::MDB_NO_DIALOG | mapi::MAPI_BEST_ACCESS, store))) {
    Fail(error, "cannot open the message store " + Utf8(name));
  }
  return store;
}

std::unique_ptr<mapi::Folder> OpenFolderOf(mapi::MsgStore& store, mapi::PropTag tag) {
  std::vector<mapi::SPropValue> values;
  // The store property named by tag must hold a binary entry id. If it is missing or of another
  // type, no folder is opened and null is returned.
  if (mapi::FAILED(store.GetProps({tag}, 0, values)) || !values[0].Bin()) return nullptr;
  std::unique_ptr<mapi::Folder> folder;
  store.OpenEntry(*values[0].Bin(), mapi::MAPI_BEST_ACCESS, folder);
  return folder;
}

// One row of a folder's hierarchy table. Fields the table does not return keep these defaults.
struct FolderRow {
  std::u16string name;
  mapi::EntryId id;
  bool hasSubfolders = false;
  std::uint32_t count = 0;
};

std::vector<FolderRow> Subfolders(mapi::Folder& folder) {
  std::vector<FolderRow> folders;
  std::unique_ptr<mapi::Table> table;
  if (mapi::FAILED(folder.GetHierarchyTable(0, table))) return folders;
  // The column order fixes the row indexes used below: 0 name, 1 entry id, 2 subfolder flag, 3
  // message count.
  table->SetColumns({mapi::PR_DISPLAY_NAME, mapi::PR_ENTRYID, mapi::PR_SUBFOLDERS, mapi::PR_CONTENT_COUNT});
  mapi::SRowSet rows;
  // Rows are fetched 50 at a time until a batch comes back empty or the query fails. A table that
  // cannot be read gives an empty list.
  while (!mapi::FAILED(table->QueryRows(50, 0, rows)) && !rows.empty()) {
    for (const auto& row : rows) {
      FolderRow f;
      if (row[0].Unicode()) f.name = *row[0].Unicode();
      if (row[1].Bin()) f.id = *row[1].Bin();
      if (row[2].Boolean()) f.hasSubfolders = *row[2].Boolean();
      if (row[3].Long()) f.count = *row[3].Long();
      folders.push_back(std::move(f));
    }
  }
  return folders;
}

void ListTree(mapi::MsgStore& store, mapi::Folder& folder, int depth, std::ostream& out) {
  // Each level is indented two spaces per depth. The tree is only entered for rows that report
  // subfolders, and a child that fails to open is skipped quietly.
  for (const auto& row : Subfolders(folder)) {
    out << std::string(2 * depth, ' ') << OneLine(row.name) << " (" << row.count << ")\n";
    if (!row.hasSubfolders) continue;
    std::unique_ptr<mapi::Folder> child;
    if (!mapi::FAILED(store.OpenEntry(row.id, 0, child))) ListTree(store, *child, depth + 1, out);
  }
}

// "name <address>", or the address alone when the name is the address or missing.
std::u16string RecipientText(const mapi::SRow& row) {
  // A missing property counts as an empty string. For name "Ann" and address "a@x" the text is Ann
  // <a@x>.
  const auto* name = mapi::FindProp(row, mapi::PR_DISPLAY_NAME);
  const auto* address = mapi::FindProp(row, mapi::PR_EMAIL_ADDRESS);
  std::u16string n = name ? *name->Unicode() : u"";
  std::u16string a = address ? *address->Unicode() : u"";
  if (n.empty() || n == a) return a;
  if (a.empty()) return n;
  return n + u" <" + a + u">";
}

std::u16string RecipientsOf(mapi::Message& message) {
  std::u16string list;
  std::unique_ptr<mapi::Table> table;
  if (mapi::FAILED(message.GetRecipientTable(0, table))) return list;
  mapi::SRowSet rows;
  while (!mapi::FAILED(table->QueryRows(50, 0, rows)) && !rows.empty()) {
    for (const auto& row : rows) {
      if (!list.empty()) list += u"; ";
      list += RecipientText(row);
    }
  }
  return list;
}

// The value's type is tried in a fixed order: long, boolean, time, Unicode, 8-bit string, binary.
// Anything else is treated as a property error and shown by its result name.
std::string ValueText(const mapi::SPropValue& value) {
  if (const auto* n = value.Long()) {
    char buffer[32];
    // A long is shown both ways, e.g. 18 (0x12).
    std::snprintf(buffer, sizeof buffer, "%u (0x%X)", *n, *n);
    return buffer;
  }
  if (const auto* b = value.Boolean()) return *b ? "true" : "false";
  if (const auto* t = value.SysTime()) return TimeText(*t) + " UTC";
  if (const auto* s = value.Unicode()) return "\"" + OneLine(*s) + "\"";
  if (const auto* s = value.String8()) return "\"" + OneLine(text::Utf8ToWide(*s)) + "\"";
  if (const auto* bytes = value.Bin()) {
    // Binaries of up to 64 bytes are shown in full as hex. Longer ones only give their size.
    if (bytes->size() <= 64) return Hex(*bytes);
    return std::to_string(bytes->size()) + " bytes";
  }
  return "error " + mapi::ResultName(std::get<mapi::PropError>(value.value).code);
}

std::optional<mapi::Binary> FromHex(std::string_view hex) {
  // Odd lengths and any non-hex character are rejected. Upper and lower case are both accepted,
  // and an empty string yields an empty id.
  if (hex.size() % 2 != 0) return std::nullopt;
  mapi::Binary bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    auto nibble = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Each pair of characters becomes one byte, high nibble first: "3f" becomes 0x3F.
    bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return bytes;
}

}  // namespace

std::string Hex(const mapi::Binary& bytes) { return text::HexBytes(bytes); }

// Entries are separated by ';'. A piece without '<' serves as both name and address. Otherwise the
// text before '<' is the name and the text between '<' and '>' is the address, or everything after
// '<' when there is no '>'. For "Ann <a@x>; b@y" the result is {Ann, a@x} and {b@y, b@y}.
std::vector<Recipient> ParseRecipients(std::u16string_view text) {
  std::vector<Recipient> recipients;
  std::size_t start = 0;
  // Using <= lets the piece after the last separator be read too. Empty pieces, as in "a;;b" or an
  // empty text, are skipped.
  while (start <= text.size()) {
    std::size_t end = text.find(u';', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string piece = Trim(text.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    std::size_t open = piece.find(u'<');
    std::size_t close = open == std::u16string::npos ? std::u16string::npos : piece.find(u'>', open);
    if (open == std::u16string::npos) {
      recipients.push_back({piece, piece});
    } else {
      std::u16string address = Trim(piece.substr(open + 1, close == std::u16string::npos ? std::u16string::npos : close - open - 1));
      std::u16string name = Trim(piece.substr(0, open));
      // With a blank name, as in "<a@x>", the address is also used as the display name.
      recipients.push_back({name.empty() ? address : name, address});
    }
  }
  return recipients;
}

// The comparison is exact and case-sensitive. Only the service named SMS gets SMS addresses; every
// other service gets SMTP.
std::u16string AddressType(std::u16string_view service) { return service == u"SMS" ? u"SMS" : u"SMTP"; }

// Steps run in a fixed order: logon, store, Outbox, new message, properties and recipients,
// attachments, save, then reading the entry id. The first failure stops the whole call and returns
// nullopt.
std::optional<mapi::EntryId> QueueInOutbox(const Draft& draft, std::string& error) {
  auto session = Logon(error);
  if (!session) return std::nullopt;
  auto store = OpenStore(*session, draft.service, error);
  if (!store) return std::nullopt;
  auto outbox = OpenFolderOf(*store, mapi::PR_IPM_OUTBOX_ENTRYID);
  if (!outbox) {
    Fail(error, "the store " + Utf8(draft.service) + " has no Outbox");
    return std::nullopt;
  }
  std::unique_ptr<mapi::Message> message;
  if (mapi::FAILED(outbox->CreateMessage(0, message))) {
    Fail(error, "cannot create a message");
    return std::nullopt;
  }
  // The body is always written, even when empty. Subject and sender are written only when given.
  std::vector<mapi::SPropValue> props = {mapi::PropUnicode(mapi::PR_BODY, draft.body)};
  if (!draft.subject.empty()) props.push_back(mapi::PropUnicode(mapi::PR_SUBJECT, draft.subject));
  if (!draft.from.empty()) props.push_back(mapi::PropUnicode(mapi::PR_SENDER_EMAIL_ADDRESS, draft.from));
  mapi::SRowSet rows;
  // Every parsed recipient becomes a To recipient whose address type follows the draft's service.
  for (const auto& recipient : ParseRecipients(draft.to)) {
    rows.push_back({mapi::PropLong(mapi::PR_RECIPIENT_TYPE, mapi::MAPI_TO),
                    mapi::PropUnicode(mapi::PR_ADDRTYPE, AddressType(draft.service)),
                    mapi::PropUnicode(mapi::PR_EMAIL_ADDRESS, recipient.address),
                    mapi::PropUnicode(mapi::PR_DISPLAY_NAME, recipient.displayName)});
  }
  if (mapi::FAILED(message->SetProps(props)) || mapi::FAILED(message->ModifyRecipients(mapi::MODRECIP_ADD, rows))) {
    Fail(error, "cannot fill in the message");
    return std::nullopt;
  }
  for (const auto& file : draft.attachments) {
    std::ifstream in(file, std::ios::binary);
    // The whole file is read into memory. Reaching end of file is fine; any other stream failure
    // stops the queueing.
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      error = "cannot read " + file.string();
      return std::nullopt;
    }
    std::uint32_t num = 0;
    std::unique_ptr<mapi::Attach> attach;
    std::unique_ptr<mapi::Stream> stream;
    std::uint32_t written = 0;
    // Each attachment stores its file name without directories and its size. The data goes through
    // a stream, which is committed and then saved with the attachment before the message itself is
    // saved.
    if (data.size() > 0xFFFFFFFFu || mapi::FAILED(message->CreateAttach(0, num, attach)) ||
        mapi::FAILED(attach->SetProps({mapi::PropUnicode(mapi::PR_ATTACH_FILENAME, text::Utf8ToWide(file.filename().string())),
                                       mapi::PropLong(mapi::PR_ATTACH_SIZE, static_cast<std::uint32_t>(data.size()))})) ||
        mapi::FAILED(attach->OpenProperty(mapi::PR_ATTACH_DATA_BIN, mapi::MAPI_CREATE | mapi::MAPI_MODIFY, stream)) ||
        mapi::FAILED(stream->Write(data.data(), static_cast<std::uint32_t>(data.size()), &written)) ||
        mapi::FAILED(stream->Commit(0)) || mapi::FAILED(attach->SaveChanges(0))) {
      Fail(error, "cannot attach " + file.string());
      return std::nullopt;
    }
  }
  if (mapi::FAILED(message->SaveChanges(0))) {
    Fail(error, "cannot store the message");
    return std::nullopt;
  }
  std::vector<mapi::SPropValue> id;
  // The entry id is read only after SaveChanges, once the message is stored.
  if (mapi::FAILED(message->GetProps({mapi::PR_ENTRYID}, 0, id)) || !id[0].Bin()) {
    Fail(error, "the message has no entry id");
    return std::nullopt;
  }
  return *id[0].Bin();
}

bool ListStores(std::ostream& out, std::string& error) {
  auto session = Logon(error);
  if (!session) return false;
  std::vector<mapi::StoreEntry> stores;
  if (mapi::FAILED(mapi::GetMsgStores(*session, stores))) {
    Fail(error, "cannot list the message stores");
    return false;
  }
  // Every store's name is printed. A store that fails to open gets no folder lines. The others
  // show the tree under their IPM subtree, starting one level indented.
  for (const auto& row : stores) {
    out << OneLine(row.displayName) << "\n";
    std::unique_ptr<mapi::MsgStore> store;
    if (mapi::FAILED(session->OpenMsgStore(row.entryId, 0, store))) continue;
    if (auto subtree = OpenFolderOf(*store, mapi::PR_IPM_SUBTREE_ENTRYID)) ListTree(*store, *subtree, 1, out);
  }
  return true;
}

bool ListFolder(std::u16string_view path, std::ostream& out, std::string& error) {
  std::vector<std::u16string> parts;
  // The path is split on backslashes and empty pieces are dropped, so "ActiveSync\\Inbox\\" names
  // the same folder as "ActiveSync\\Inbox". The first piece is the store and the rest are folder
  // names.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.size() < 2) {
    error = "name a folder as STORE\\FOLDER";
    return false;
  }
  auto session = Logon(error);
  if (!session) return false;
  auto store = OpenStore(*session, parts[0], error);
  if (!store) return false;
  auto folder = OpenFolderOf(*store, mapi::PR_IPM_SUBTREE_ENTRYID);
  // Each level is searched among the current folder's subfolders, ignoring case, and a later match
  // replaces an earlier one. A level with no match leaves folder null, which ends the walk and
  // reports the error below.
  for (std::size_t i = 1; folder && i < parts.size(); ++i) {
    std::unique_ptr<mapi::Folder> next;
    for (const auto& row : Subfolders(*folder)) {
      if (text::EqualsIgnoreCase(row.name, parts[i])) store->OpenEntry(row.id, 0, next);
    }
    folder = std::move(next);
  }
  if (!folder) {
    error = "no folder " + Utf8(path);
    return false;
  }
  std::unique_ptr<mapi::Table> table;
  if (mapi::FAILED(folder->GetContentsTable(0, table))) return Fail(error, "cannot read the folder");
  // Only entry ids come from the contents table. Each message is then opened to read its own
  // properties and recipients.
  table->SetColumns({mapi::PR_ENTRYID});
  out << "ENTRYID\tFLAGS\tTIME\tFROM\tTO\tSUBJECT\n";
  mapi::SRowSet rows;
  while (!mapi::FAILED(table->QueryRows(20, 0, rows)) && !rows.empty()) {
    for (const auto& row : rows) {
      std::unique_ptr<mapi::Message> message;
      if (!row[0].Bin() || mapi::FAILED(store->OpenEntry(*row[0].Bin(), 0, message))) continue;
      std::vector<mapi::SPropValue> values;
      message->GetProps({mapi::PR_MESSAGE_FLAGS, mapi::PR_MESSAGE_DELIVERY_TIME, mapi::PR_LAST_MODIFICATION_TIME,
                         mapi::PR_SENDER_EMAIL_ADDRESS, mapi::PR_SUBJECT},
                        0, values);
      char flags[16];
      std::snprintf(flags, sizeof flags, "0x%02X", values[0].Long() ? *values[0].Long() : 0u);
      // The delivery time is shown when present, otherwise the last modification time, otherwise
      // nothing.
      const auto* time = values[1].SysTime() ? values[1].SysTime() : values[2].SysTime();
      out << Hex(*row[0].Bin()) << "\t" << flags << "\t" << (time ? TimeText(*time) : "") << "\t"
          << (values[3].Unicode() ? OneLine(*values[3].Unicode()) : "") << "\t" << OneLine(RecipientsOf(*message)) << "\t"
          << (values[4].Unicode() ? OneLine(*values[4].Unicode()) : "") << "\n";
    }
  }
  return true;
}

bool ShowMessage(std::string_view entryIdHex, std::ostream& out, std::string& error) {
  auto id = FromHex(entryIdHex);
  if (!id) {
    error = "not an entry id: " + std::string(entryIdHex);
    return false;
  }
  auto session = Logon(error);
  if (!session) return false;
  std::vector<mapi::StoreEntry> stores;
  if (mapi::FAILED(mapi::GetMsgStores(*session, stores))) return Fail(error, "cannot list the message stores");
  // Stores are tried in order, and the first store that can open the entry id is the one
  // described.
  for (const auto& row : stores) {
    std::unique_ptr<mapi::MsgStore> store;
    std::unique_ptr<mapi::Message> message;
    if (mapi::FAILED(session->OpenMsgStore(row.entryId, 0, store)) || mapi::FAILED(store->OpenEntry(*id, 0, message))) continue;
    out << "store: " << OneLine(row.displayName) << "\n";
    std::vector<mapi::SPropValue> values;
    message->GetProps({mapi::PR_PARENT_ENTRYID}, 0, values);
    std::unique_ptr<mapi::Folder> folder;
    if (values[0].Bin() && !mapi::FAILED(store->OpenEntry(*values[0].Bin(), 0, folder))) {
      std::vector<mapi::SPropValue> name;
      folder->GetProps({mapi::PR_DISPLAY_NAME}, 0, name);
      if (name[0].Unicode()) out << "folder: " << OneLine(*name[0].Unicode()) << "\n";
    }
    // An empty tag list asks for the message's whole property set. The flag for attachments is
    // then read and printed on a line of its own.
    message->GetProps({}, 0, values);
    for (const auto& value : values) out << mapi::PropTagName(value.ulPropTag) << ": " << ValueText(value) << "\n";
    message->GetProps({mapi::PR_HASATTACH}, 0, values);
    out << "PR_HASATTACH: " << ValueText(values[0]) << "\n";

    std::unique_ptr<mapi::Table> table;
    mapi::SRowSet rows;
    message->GetRecipientTable(0, table);
    table->SetColumns({mapi::PR_ROWID, mapi::PR_RECIPIENT_TYPE, mapi::PR_ADDRTYPE, mapi::PR_EMAIL_ADDRESS,
                       mapi::PR_DISPLAY_NAME});
    while (!mapi::FAILED(table->QueryRows(50, 0, rows)) && !rows.empty()) {
      for (const auto& r : rows) {
        out << "recipient";
        // Properties that came back as errors are left out of recipient and attachment lines.
        for (const auto& value : r) {
          if (!value.IsError()) out << " " << mapi::PropTagName(value.ulPropTag) << "=" << ValueText(value);
        }
        out << "\n";
      }
    }
    message->GetAttachmentTable(0, table);
    while (!mapi::FAILED(table->QueryRows(50, 0, rows)) && !rows.empty()) {
      for (const auto& r : rows) {
        // The attachment number from the table row is used to open the attachment and report the
        // size of its data stream.
        std::uint32_t num = *mapi::FindProp(r, mapi::PR_ATTACH_NUM)->Long();
        out << "attachment " << num;
        for (const auto& value : r) {
          if (!value.IsError() && value.ulPropTag != mapi::PR_ATTACH_NUM) {
            out << " " << mapi::PropTagName(value.ulPropTag) << "=" << ValueText(value);
          }
        }
        std::unique_ptr<mapi::Attach> attach;
        std::unique_ptr<mapi::Stream> stream;
        std::uint64_t size = 0;
        if (!mapi::FAILED(message->OpenAttach(num, 0, attach)) &&
            !mapi::FAILED(attach->OpenProperty(mapi::PR_ATTACH_DATA_BIN, 0, stream)) && !mapi::FAILED(stream->Size(size))) {
          out << " data=" << size << " bytes";
        }
        out << "\n";
      }
    }
    return true;
  }
  error = "no message with entry id " + std::string(entryIdHex);
  return false;
}

bool SaveAttachment(std::string_view entryIdHex, std::uint32_t number, const std::filesystem::path& file,
                    std::string& error) {
  auto id = FromHex(entryIdHex);
  if (!id) {
    error = "not an entry id: " + std::string(entryIdHex);
    return false;
  }
  auto session = Logon(error);
  if (!session) return false;
  std::vector<mapi::StoreEntry> stores;
  if (mapi::FAILED(mapi::GetMsgStores(*session, stores))) return Fail(error, "cannot list the message stores");
  // As in ShowMessage, the first store that opens the entry id is used. A missing attachment stops
  // the search instead of trying further stores.
  for (const auto& row : stores) {
    std::unique_ptr<mapi::MsgStore> store;
    std::unique_ptr<mapi::Message> message;
    if (mapi::FAILED(session->OpenMsgStore(row.entryId, 0, store)) || mapi::FAILED(store->OpenEntry(*id, 0, message))) continue;
    std::unique_ptr<mapi::Attach> attach;
    std::unique_ptr<mapi::Stream> stream;
    if (mapi::FAILED(message->OpenAttach(number, 0, attach)) ||
        mapi::FAILED(attach->OpenProperty(mapi::PR_ATTACH_DATA_BIN, 0, stream))) {
      return Fail(error, "the message has no attachment " + std::to_string(number));
    }
    // An existing file is truncated. The data is copied in 64 KiB chunks until a read returns no
    // bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(64 * 1024);
    std::uint32_t read = 0;
    bool ok = static_cast<bool>(out);
    while (ok) {
      if (mapi::FAILED(stream->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), &read))) {
        ok = false;
        break;
      }
      if (read == 0) break;
      ok = static_cast<bool>(out.write(buffer.data(), read));
    }
    out.close();
    // A failed read or write, including one found only when the file is closed, removes the partly
    // written file.
    if (!ok || !out) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      return Fail(error, "cannot write " + file.string());
    }
    return true;
  }
  error = "no message with entry id " + std::string(entryIdHex);
  return false;
}

bool AddStore(std::u16string_view name, std::string& error) {
  auto session = Logon(error);
  if (!session) return false;
  std::unique_ptr<mapi::MsgStore> store;
  // The new store object is dropped when the call returns. Only success or failure reaches the
  // caller.
  if (mapi::FAILED(session->CreateMsgStore(name, store))) return Fail(error, "cannot add the store " + Utf8(name));
  return true;
}

}  // namespace tmail
