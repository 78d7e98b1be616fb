#pragma once
// The device's message stores: the session, its table of stores, folders with their hierarchy
// and contents tables, messages with properties, recipients, attachments and property streams,
// and moving messages between folders. The calls and names are those of the device's
// messaging interfaces (MAPILogonEx, OpenMsgStore, GetReceiveFolder, CreateMessage, SetProps,
// ModifyRecipients, OpenProperty, CreateAttach, SaveChanges, CopyMessages ...), as plain C++
// objects that release what they hold when they go out of scope.
//
// The stores live in one SQLite database of the device machine, "mapi.db" in its folder, that
// several processes use at once. A new database has the stores "ActiveSync" and "SMS", each
// with the folders Inbox, Outbox, Sent Items, Deleted Items and Drafts below its IPM subtree.
//
// Changes to a message (or an attachment) are collected in the object and reach the store in
// one transaction when SaveChanges is called: every reader, in any process, sees a message
// whole or not at all. An object released without SaveChanges leaves the store unchanged.
//
// Every call returns an HRESULT; failures never throw. LastErrorText() describes the last
// failure of the calling thread in words (a database file that is not a message store, a
// disk error ...).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::mapi {

using HRESULT = std::uint32_t;
using PropTag = std::uint32_t;
using FileTime = std::uint64_t;  // 100-ns intervals since 1601-01-01 UTC
using Binary = std::vector<std::uint8_t>;
using EntryId = Binary;

// --- results, with the system's numbers ---
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT MAPI_W_ERRORS_RETURNED = 0x00040380;     // some asked-for properties are missing
inline constexpr HRESULT MAPI_W_PARTIAL_COMPLETION = 0x00040680;  // some of several items failed
inline constexpr HRESULT MAPI_E_CALL_FAILED = 0x80004005;
inline constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = 0x8007000E;
inline constexpr HRESULT MAPI_E_INVALID_PARAMETER = 0x80070057;
inline constexpr HRESULT MAPI_E_NO_ACCESS = 0x80070005;
inline constexpr HRESULT MAPI_E_NO_SUPPORT = 0x80040102;
inline constexpr HRESULT MAPI_E_UNKNOWN_FLAGS = 0x80040106;
inline constexpr HRESULT MAPI_E_INVALID_ENTRYID = 0x80040107;
inline constexpr HRESULT MAPI_E_OBJECT_DELETED = 0x8004010A;
inline constexpr HRESULT MAPI_E_BUSY = 0x8004010B;
inline constexpr HRESULT MAPI_E_NOT_FOUND = 0x8004010F;
inline constexpr HRESULT MAPI_E_DISK_ERROR = 0x80040116;
inline constexpr HRESULT MAPI_E_COMPUTED = 0x8004011A;
inline constexpr HRESULT MAPI_E_COLLISION = 0x80040604;

constexpr bool FAILED(HRESULT hr) { return (hr & 0x80000000u) != 0; }
constexpr bool SUCCEEDED(HRESULT hr) { return !FAILED(hr); }

// --- property types and tags (type in the low 16 bits, identifier in the high 16) ---
inline constexpr std::uint16_t PT_LONG = 0x0003;
inline constexpr std::uint16_t PT_ERROR = 0x000A;
inline constexpr std::uint16_t PT_BOOLEAN = 0x000B;
inline constexpr std::uint16_t PT_STRING8 = 0x001E;
inline constexpr std::uint16_t PT_UNICODE = 0x001F;
inline constexpr std::uint16_t PT_SYSTIME = 0x0040;
inline constexpr std::uint16_t PT_BINARY = 0x0102;

constexpr PropTag PROP_TAG(std::uint16_t type, std::uint16_t id) { return (PropTag{id} << 16) | type; }
constexpr std::uint16_t PROP_TYPE(PropTag tag) { return static_cast<std::uint16_t>(tag & 0xFFFF); }
constexpr std::uint16_t PROP_ID(PropTag tag) { return static_cast<std::uint16_t>(tag >> 16); }
constexpr PropTag CHANGE_PROP_TYPE(PropTag tag, std::uint16_t type) { return (tag & 0xFFFF0000u) | type; }

// Messages.
inline constexpr PropTag PR_MESSAGE_CLASS = 0x001A001F;
inline constexpr PropTag PR_SUBJECT = 0x0037001F;
inline constexpr PropTag PR_SENDER_EMAIL_ADDRESS = 0x0C1F001F;
inline constexpr PropTag PR_MESSAGE_DELIVERY_TIME = 0x0E060040;
inline constexpr PropTag PR_MESSAGE_FLAGS = 0x0E070003;
inline constexpr PropTag PR_PARENT_ENTRYID = 0x0E090102;     // computed
inline constexpr PropTag PR_HASATTACH = 0x0E1B000B;          // computed
inline constexpr PropTag PR_BODY = 0x1000001F;
inline constexpr PropTag PR_CREATION_TIME = 0x30070040;          // set by the store
inline constexpr PropTag PR_LAST_MODIFICATION_TIME = 0x30080040;  // set by the store on every save
// Recipients.
inline constexpr PropTag PR_RECIPIENT_TYPE = 0x0C150003;
inline constexpr PropTag PR_ROWID = 0x30000003;  // computed
inline constexpr PropTag PR_ADDRTYPE = 0x3002001F;
inline constexpr PropTag PR_EMAIL_ADDRESS = 0x3003001F;
// Attachments.
inline constexpr PropTag PR_ATTACH_SIZE = 0x0E200003;
inline constexpr PropTag PR_ATTACH_NUM = 0x0E210003;  // computed
inline constexpr PropTag PR_ATTACH_DATA_BIN = 0x37010102;
inline constexpr PropTag PR_ATTACH_FILENAME = 0x3704001F;
// Every object.
inline constexpr PropTag PR_ENTRYID = 0x0FFF0102;  // computed
inline constexpr PropTag PR_DISPLAY_NAME = 0x3001001F;
// Stores (all computed).
inline constexpr PropTag PR_IPM_SUBTREE_ENTRYID = 0x35E00102;
inline constexpr PropTag PR_IPM_OUTBOX_ENTRYID = 0x35E20102;
inline constexpr PropTag PR_IPM_WASTEBASKET_ENTRYID = 0x35E30102;
inline constexpr PropTag PR_IPM_SENTMAIL_ENTRYID = 0x35E40102;
// Folders (computed).
inline constexpr PropTag PR_CONTENT_COUNT = 0x36020003;
inline constexpr PropTag PR_SUBFOLDERS = 0x360A000B;

// Recipient types.
inline constexpr std::uint32_t MAPI_TO = 1;
inline constexpr std::uint32_t MAPI_CC = 2;
inline constexpr std::uint32_t MAPI_BCC = 3;

// Message flags.
inline constexpr std::uint32_t MSGFLAG_READ = 0x01;
inline constexpr std::uint32_t MSGFLAG_UNMODIFIED = 0x02;
inline constexpr std::uint32_t MSGFLAG_SUBMIT = 0x04;
inline constexpr std::uint32_t MSGFLAG_UNSENT = 0x08;
inline constexpr std::uint32_t MSGFLAG_HASATTACH = 0x10;
inline constexpr std::uint32_t MSGFLAG_FROMME = 0x20;

// Call flags. Flags a call does not know are refused with MAPI_E_UNKNOWN_FLAGS; flags that
// only matter on the device (dialogs, deferred errors, character width) are accepted.
inline constexpr std::uint32_t MAPI_MODIFY = 0x00000001;
inline constexpr std::uint32_t MAPI_CREATE = 0x00000002;
inline constexpr std::uint32_t MAPI_DEFERRED_ERRORS = 0x00000008;
inline constexpr std::uint32_t MAPI_BEST_ACCESS = 0x00000010;
inline constexpr std::uint32_t MAPI_UNICODE = 0x80000000;
inline constexpr std::uint32_t MDB_NO_DIALOG = 0x00000001;
inline constexpr std::uint32_t MODRECIP_ADD = 0x00000002;
inline constexpr std::uint32_t MODRECIP_MODIFY = 0x00000004;
inline constexpr std::uint32_t MODRECIP_REMOVE = 0x00000008;
inline constexpr std::uint32_t KEEP_OPEN_READONLY = 0x00000001;
inline constexpr std::uint32_t KEEP_OPEN_READWRITE = 0x00000002;
inline constexpr std::uint32_t FORCE_SAVE = 0x00000004;
inline constexpr std::uint32_t MESSAGE_MOVE = 0x00000001;
// Stream access for OpenProperty.
inline constexpr std::uint32_t STGM_READ = 0x00000000;
inline constexpr std::uint32_t STGM_WRITE = 0x00000001;
inline constexpr std::uint32_t STGM_READWRITE = 0x00000002;

// --- property values ---

// A property that could not be given: its tag carries PT_ERROR and the value says why.
struct PropError {
  HRESULT code = MAPI_E_NOT_FOUND;
  bool operator==(const PropError&) const = default;
};

// PT_LONG, PT_BOOLEAN, PT_SYSTIME, PT_UNICODE, PT_STRING8, PT_BINARY, PT_ERROR.
using PropData = std::variant<std::uint32_t, bool, FileTime, std::u16string, std::string, Binary, PropError>;

struct SPropValue {
  PropTag ulPropTag = 0;
  PropData value;

  // The value when it has that type, else null.
  const std::uint32_t* Long() const { return std::get_if<std::uint32_t>(&value); }
  const bool* Boolean() const { return std::get_if<bool>(&value); }
  const FileTime* SysTime() const { return std::get_if<FileTime>(&value); }
  const std::u16string* Unicode() const { return std::get_if<std::u16string>(&value); }
  const std::string* String8() const { return std::get_if<std::string>(&value); }
  const Binary* Bin() const { return std::get_if<Binary>(&value); }
  bool IsError() const { return std::holds_alternative<PropError>(value); }
};

SPropValue PropLong(PropTag tag, std::uint32_t value);
SPropValue PropBoolean(PropTag tag, bool value);
SPropValue PropSysTime(PropTag tag, FileTime value);
SPropValue PropUnicode(PropTag tag, std::u16string value);
SPropValue PropString8(PropTag tag, std::string value);
SPropValue PropBinary(PropTag tag, Binary value);

// The property of a tag in a list of values (a row, or what GetProps gave); null when it is
// absent or an error.
const SPropValue* FindProp(const std::vector<SPropValue>& values, PropTag tag);

using SRow = std::vector<SPropValue>;
using SRowSet = std::vector<SRow>;

// --- objects ---

namespace detail {
class StoreDatabase;
struct MessageState;
struct AttachState;
struct PropertyHolder;
struct RowSource;
}  // namespace detail

class Table;
class Stream;
class Folder;
class Message;
class Attach;
class MsgStore;

// A table of rows (stores, folders, messages, recipients, attachments). Its rows are the
// objects there were when it was made, in their order; their columns are read when they are
// asked for, so an object removed in between is left out.
class Table {
 public:
  ~Table();
  // The properties each row gives, in this order (a property an object lacks comes as
  // PT_ERROR with MAPI_E_NOT_FOUND).
  HRESULT SetColumns(const std::vector<PropTag>& columns, std::uint32_t flags = 0);
  // The next rows, at most `count`; no rows at the end of the table.
  HRESULT QueryRows(std::uint32_t count, std::uint32_t flags, SRowSet& rows);
  // The number of rows.
  HRESULT GetRowCount(std::uint32_t flags, std::uint32_t& count);

 private:
  friend struct detail::RowSource;
  explicit Table(std::unique_ptr<detail::RowSource> source);
  std::unique_ptr<detail::RowSource> source_;
  std::vector<PropTag> columns_;
  std::size_t next_ = 0;
};

// A property read or written as bytes (PR_BODY as UTF-16LE, PR_ATTACH_DATA_BIN as they are).
// The written bytes become the object's property when the stream is committed or released
// (no Commit is needed); the object's SaveChanges stores them.
class Stream {
 public:
  ~Stream();
  // Reads up to `size` bytes at the stream position; `read` is 0 at the end.
  HRESULT Read(void* buffer, std::uint32_t size, std::uint32_t* read);
  // Writes at the stream position (needs STGM_WRITE or STGM_READWRITE).
  HRESULT Write(const void* data, std::uint32_t size, std::uint32_t* written);
  HRESULT Commit(std::uint32_t flags = 0);
  HRESULT Size(std::uint64_t& size);

 private:
  friend struct detail::PropertyHolder;
  Stream(std::shared_ptr<detail::PropertyHolder> holder, PropTag tag, bool writable);
  void Flush();
  std::shared_ptr<detail::PropertyHolder> holder_;
  PropTag tag_;
  bool writable_;
  bool dirty_ = false;
  std::string bytes_;
  std::size_t position_ = 0;
};

class Attach {
 public:
  ~Attach();
  HRESULT GetProps(const std::vector<PropTag>& tags, std::uint32_t flags, std::vector<SPropValue>& values);
  HRESULT SetProps(const std::vector<SPropValue>& values);
  HRESULT DeleteProps(const std::vector<PropTag>& tags);
  // flags: STGM_* access, and MAPI_CREATE (start empty) | MAPI_MODIFY to write.
  HRESULT OpenProperty(PropTag tag, std::uint32_t flags, std::unique_ptr<Stream>& stream);
  // Hands the attachment to its message; the message's SaveChanges stores it.
  HRESULT SaveChanges(std::uint32_t flags);

 private:
  friend class Message;
  explicit Attach(std::shared_ptr<detail::AttachState> state);
  std::shared_ptr<detail::AttachState> state_;
};

class Message {
 public:
  ~Message();
  HRESULT GetProps(const std::vector<PropTag>& tags, std::uint32_t flags, std::vector<SPropValue>& values);
  HRESULT SetProps(const std::vector<SPropValue>& values);
  HRESULT DeleteProps(const std::vector<PropTag>& tags);
  HRESULT OpenProperty(PropTag tag, std::uint32_t flags, std::unique_ptr<Stream>& stream);

  // MODRECIP_ADD appends the rows; MODRECIP_MODIFY and MODRECIP_REMOVE act on the rows whose
  // PR_ROWID is given; 0 replaces all recipients.
  HRESULT ModifyRecipients(std::uint32_t flags, const SRowSet& rows);
  HRESULT GetRecipientTable(std::uint32_t flags, std::unique_ptr<Table>& table);

  HRESULT CreateAttach(std::uint32_t flags, std::uint32_t& attachNum, std::unique_ptr<Attach>& attach);
  HRESULT OpenAttach(std::uint32_t attachNum, std::uint32_t flags, std::unique_ptr<Attach>& attach);
  HRESULT GetAttachmentTable(std::uint32_t flags, std::unique_ptr<Table>& table);

  // Stores every change in one transaction. A new message appears in its folder only now.
  // The object stays usable afterwards whatever the flags.
  HRESULT SaveChanges(std::uint32_t flags);

 private:
  friend class Folder;
  friend class MsgStore;
  explicit Message(std::shared_ptr<detail::MessageState> state);
  std::shared_ptr<detail::MessageState> state_;
};

class Folder {
 public:
  ~Folder();
  HRESULT GetProps(const std::vector<PropTag>& tags, std::uint32_t flags, std::vector<SPropValue>& values);
  // The folders right below this one (PR_ENTRYID, PR_DISPLAY_NAME, PR_SUBFOLDERS,
  // PR_CONTENT_COUNT by default).
  HRESULT GetHierarchyTable(std::uint32_t flags, std::unique_ptr<Table>& table);
  // The messages of this folder in the order they arrived (PR_ENTRYID, PR_SUBJECT,
  // PR_SENDER_EMAIL_ADDRESS, PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_FLAGS by default).
  HRESULT GetContentsTable(std::uint32_t flags, std::unique_ptr<Table>& table);
  // A new message of this folder; it is stored by its SaveChanges.
  HRESULT CreateMessage(std::uint32_t flags, std::unique_ptr<Message>& message);
  // A new folder below this one; a folder of that name there already is MAPI_E_COLLISION.
  HRESULT CreateFolder(std::u16string_view name, std::uint32_t flags, std::unique_ptr<Folder>& folder);
  // Moves (MESSAGE_MOVE, the only way supported) the messages of this folder to another,
  // all in one transaction. Entry ids that are no message of this folder are skipped and give
  // MAPI_W_PARTIAL_COMPLETION.
  HRESULT CopyMessages(const std::vector<EntryId>& messages, Folder& destination, std::uint32_t flags);

 private:
  friend class MsgStore;
  Folder(std::shared_ptr<detail::StoreDatabase> db, std::int64_t id, std::int64_t store);
  std::shared_ptr<detail::StoreDatabase> db_;
  std::int64_t id_;
  std::int64_t store_;
};

class MsgStore {
 public:
  ~MsgStore();
  // PR_DISPLAY_NAME, PR_ENTRYID and the entry ids of the IPM subtree, Outbox, Sent Items and
  // Deleted Items.
  HRESULT GetProps(const std::vector<PropTag>& tags, std::uint32_t flags, std::vector<SPropValue>& values);
  // The folder that receives messages: the Inbox, for every message class.
  HRESULT GetReceiveFolder(std::u16string_view messageClass, std::uint32_t flags, EntryId& entryId);
  // A folder or a message of this store; the wrong kind of entry is MAPI_E_INVALID_ENTRYID.
  HRESULT OpenEntry(const EntryId& entryId, std::uint32_t flags, std::unique_ptr<Folder>& folder);
  HRESULT OpenEntry(const EntryId& entryId, std::uint32_t flags, std::unique_ptr<Message>& message);

 private:
  friend class Session;
  MsgStore(std::shared_ptr<detail::StoreDatabase> db, std::int64_t id);
  std::shared_ptr<detail::StoreDatabase> db_;
  std::int64_t id_;
};

class Session {
 public:
  ~Session();
  // The stores in the order they were made (PR_DISPLAY_NAME, PR_ENTRYID by default).
  HRESULT GetMsgStoresTable(std::uint32_t flags, std::unique_ptr<Table>& table);
  HRESULT OpenMsgStore(const EntryId& entryId, std::uint32_t flags, std::unique_ptr<MsgStore>& store);
  // A new store with its folders, as the device's mail application makes one for a new
  // account. A store of that display name already is MAPI_E_COLLISION.
  HRESULT CreateMsgStore(std::u16string_view displayName, std::unique_ptr<MsgStore>& store);
  // Makes every change saved so far durable, so that it survives a power cut (saving alone
  // keeps the stores consistent, but the last changes may be lost). Costs a few disk syncs.
  HRESULT FlushToDisk();

 private:
  friend HRESULT OpenSession(const std::filesystem::path&, std::unique_ptr<Session>&);
  friend HRESULT MAPILogonEx(std::unique_ptr<Session>&, std::uint32_t);
  explicit Session(std::shared_ptr<detail::StoreDatabase> db);
  std::shared_ptr<detail::StoreDatabase> db_;
};

// Opens the device machine's store database (creating it with its stores on first use).
HRESULT MAPIInitialize();
void MAPIUninitialize();
// A session on the device machine's message stores.
HRESULT MAPILogonEx(std::unique_ptr<Session>& session, std::uint32_t flags = 0);
// A session on the store database in a given file (tools and tests).
HRESULT OpenSession(const std::filesystem::path& databaseFile, std::unique_ptr<Session>& session);
// The file that holds a device machine's message stores.
std::filesystem::path StoreFile(const std::filesystem::path& deviceRoot);

// What went wrong in the calling thread's last failed call; empty after a success.
std::string LastErrorText();

// The names the system gives a property tag and a result code ("PR_SUBJECT",
// "MAPI_E_NOT_FOUND"); hexadecimal for others.
std::string PropTagName(PropTag tag);
std::string ResultName(HRESULT hr);

}  // namespace platform::mapi
