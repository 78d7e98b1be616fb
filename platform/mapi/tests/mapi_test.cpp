/*
 * Tests the MAPI layer end to end, mostly against a fresh store file for each fixture test. Small
 * helpers find a store by name, open folders by the entry ids in store properties, and read tables
 * and streams much as client programs do. The cases cover the device's default stores, store
 * listing and lookup, a full message round trip through a second session, discarding unsaved
 * messages, the error codes calls return, stream semantics, recipient row ids, moves within and
 * across stores, and saves that write only changed properties. They also check the refusal of
 * foreign files and, in a forked reader process, that a message is seen whole or not at all.
 */
#include "platform/mapi/mapi.h"
#include "platform/mapi/store_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace platform::mapi {
namespace {

namespace fsys = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Lets the tests write UTF-8 literals where the API takes UTF-16.
std::u16string W(const std::string& utf8) { return text::Utf8ToWide(utf8); }

// Uses EXPECT rather than ASSERT so it can return a null session and leave the decision to the
// caller.
std::unique_ptr<Session> SessionOn(const fsys::path& file) {
  std::unique_ptr<Session> session;
  HRESULT hr = OpenSession(file, session);
  EXPECT_EQ(hr, S_OK) << LastErrorText();
  return session;
}

// The store of a display name, found as the programs find it.
std::unique_ptr<MsgStore> StoreNamed(Session& session, std::u16string_view name) {
  // Goes through FindMsgStore, the same lookup that store_list.h gives programs. A miss records a
  // failure and yields nullptr.
  EntryId id;
  if (FindMsgStore(session, name, id) != S_OK) {
    ADD_FAILURE() << "no store " << text::WideToUtf8(name) << ": " << LastErrorText();
    return nullptr;
  }
  std::unique_ptr<MsgStore> store;
  EXPECT_EQ(session.OpenMsgStore(id, MDB_NO_DIALOG | MAPI_BEST_ACCESS, store), S_OK);
  return store;
}

// Returns an empty EntryId when the property is absent or not binary. OpenEntry refuses an empty
// id with MAPI_E_INVALID_ENTRYID.
EntryId EntryIdProp(MsgStore& store, PropTag tag) {
  std::vector<SPropValue> values;
  EXPECT_EQ(store.GetProps({tag}, 0, values), S_OK);
  return values.size() == 1 && values[0].Bin() ? *values[0].Bin() : EntryId();
}

std::unique_ptr<Folder> OpenFolder(MsgStore& store, const EntryId& id) {
  std::unique_ptr<Folder> folder;
  EXPECT_EQ(store.OpenEntry(id, MAPI_BEST_ACCESS, folder), S_OK) << LastErrorText();
  return folder;
}

std::unique_ptr<Folder> Inbox(MsgStore& store) {
  EntryId id;
  // An empty message class with MAPI_UNICODE asks for the store's default receive folder.
  EXPECT_EQ(store.GetReceiveFolder(u"", MAPI_UNICODE, id), S_OK);
  return OpenFolder(store, id);
}

std::u16string FolderName(Folder& folder) {
  std::vector<SPropValue> values;
  EXPECT_EQ(folder.GetProps({PR_DISPLAY_NAME}, 0, values), S_OK);
  // Dereferences the value unchecked, so the folder must have a display name.
  return *values[0].Unicode();
}

std::vector<std::u16string> SubfolderNames(Folder& folder) {
  std::unique_ptr<Table> table;
  EXPECT_EQ(folder.GetHierarchyTable(0, table), S_OK);
  EXPECT_EQ(table->SetColumns({PR_DISPLAY_NAME}), S_OK);
  SRowSet rows;
  // Takes every row in one call of 100, which covers only folders with at most 100 subfolders.
  EXPECT_EQ(table->QueryRows(100, 0, rows), S_OK);
  std::vector<std::u16string> names;
  for (const auto& row : rows) names.push_back(*row[0].Unicode());
  return names;
}

std::vector<EntryId> MessageIds(Folder& folder) {
  std::unique_ptr<Table> table;
  EXPECT_EQ(folder.GetContentsTable(0, table), S_OK);
  EXPECT_EQ(table->SetColumns({PR_ENTRYID}), S_OK);
  std::vector<EntryId> ids;
  SRowSet rows;
  // Batches of 7 make the table cursor cross several calls. The loop ends on the first empty batch
  // or failing call. Each QueryRows clears rows, so ids are appended batch by batch.
  while (table->QueryRows(7, 0, rows) == S_OK && !rows.empty()) {
    for (const auto& row : rows) ids.push_back(*row[0].Bin());
  }
  return ids;
}

std::string ReadStream(Stream& stream) {
  std::string bytes;
  char buffer[1000];
  std::uint32_t read = 0;
  while (stream.Read(buffer, sizeof buffer, &read) == S_OK && read > 0) bytes.append(buffer, read);
  return bytes;
}

std::string ReadProperty(Message& message, PropTag tag) {
  std::unique_ptr<Stream> stream;
  EXPECT_EQ(message.OpenProperty(tag, STGM_READ, stream), S_OK) << LastErrorText();
  // A failed open leaves no stream, which gives an empty string here.
  return stream ? ReadStream(*stream) : std::string();
}

// A fatal ASSERT here returns only from this helper, not from the calling test.
void WriteStream(Stream& stream, std::string_view bytes) {
  std::uint32_t written = 0;
  ASSERT_EQ(stream.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), S_OK);
  ASSERT_EQ(written, bytes.size());
}

// Two bytes per UTF-16 unit, so u"new" becomes 6 bytes.
std::string Utf16Bytes(std::u16string_view text) { return platform::text::ToUtf16Le(text); }

class MapiTest : public ::testing::Test {
 protected:
  // Each test gets its own directory, so stores created in one test are never seen by another.
  fsys::path file_ = testing::NewTempDir("mapi") / "mapi.db";
  // Initialised after file_ because of declaration order. A new file already holds the ActiveSync
  // and SMS stores the tests open.
  std::unique_ptr<Session> session_ = SessionOn(file_);
};

// Uses the device's own database through MAPILogonEx, not a temporary file.
TEST(Mapi, TheDeviceHasTwoStoresWithTheirFolders) {
  ASSERT_EQ(MAPIInitialize(), S_OK) << LastErrorText();
  std::unique_ptr<Session> session;
  ASSERT_EQ(MAPILogonEx(session), S_OK) << LastErrorText();
  EXPECT_TRUE(fsys::exists(machine::Machine::Device().Root() / "mapi.db"));

  std::unique_ptr<Table> stores;
  ASSERT_EQ(session->GetMsgStoresTable(0, stores), S_OK);
  std::uint32_t count = 0;
  ASSERT_EQ(stores->GetRowCount(0, count), S_OK);
  EXPECT_EQ(count, 2u);
  SRowSet rows;
  ASSERT_EQ(stores->QueryRows(10, 0, rows), S_OK);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[0][0].Unicode(), u"ActiveSync");  // default columns: name, entry id
  EXPECT_EQ(*rows[1][0].Unicode(), u"SMS");
  // The cursor is already past both rows, so a second query succeeds with nothing.
  ASSERT_EQ(stores->QueryRows(10, 0, rows), S_OK);
  EXPECT_TRUE(rows.empty());

  for (const char16_t* name : {u"ActiveSync", u"SMS"}) {
    SCOPED_TRACE(text::WideToUtf8(name));
    auto store = StoreNamed(*session, name);
    ASSERT_TRUE(store);
    auto subtree = OpenFolder(*store, EntryIdProp(*store, PR_IPM_SUBTREE_ENTRYID));
    // Every store has the same five standard folders under its IPM subtree, in this order.
    EXPECT_THAT(SubfolderNames(*subtree), ElementsAre(u"Inbox", u"Outbox", u"Sent Items", u"Deleted Items", u"Drafts"));
    EXPECT_EQ(FolderName(*OpenFolder(*store, EntryIdProp(*store, PR_IPM_OUTBOX_ENTRYID))), u"Outbox");
    EXPECT_EQ(FolderName(*OpenFolder(*store, EntryIdProp(*store, PR_IPM_SENTMAIL_ENTRYID))), u"Sent Items");
    EXPECT_EQ(FolderName(*OpenFolder(*store, EntryIdProp(*store, PR_IPM_WASTEBASKET_ENTRYID))), u"Deleted Items");
    EXPECT_EQ(FolderName(*Inbox(*store)), u"Inbox");
  }
  MAPIUninitialize();
}

TEST_F(MapiTest, StoresAreListedInTableOrderAndFoundByTheirExactName) {
  std::unique_ptr<MsgStore> created;
  // A created store is appended after the two default stores in the stores table.
  ASSERT_EQ(session_->CreateMsgStore(u"Work mail", created), S_OK) << LastErrorText();
  std::vector<StoreEntry> stores;
  ASSERT_EQ(GetMsgStores(*session_, stores), S_OK);
  std::vector<std::u16string> names;
  for (const auto& store : stores) names.push_back(store.displayName);
  EXPECT_THAT(names, ElementsAre(u"ActiveSync", u"SMS", u"Work mail"));

  EntryId id;
  ASSERT_EQ(FindMsgStore(*session_, u"Work mail", id), S_OK);
  // The entry id from the lookup matches both the listed entry and the store's own PR_ENTRYID.
  EXPECT_EQ(id, stores[2].entryId);
  EXPECT_EQ(id, EntryIdProp(*created, PR_ENTRYID));

  // Names compare exactly; a miss is reported with the name asked for.
  for (const char16_t* missing : {u"work mail", u"Work", u""}) {
    SCOPED_TRACE(text::WideToUtf8(missing));
    // The id is filled beforehand so the test can see a miss clear it. The empty name is a miss
    // too.
    id = {1, 2, 3};
    EXPECT_EQ(FindMsgStore(*session_, missing, id), MAPI_E_NOT_FOUND);
    EXPECT_TRUE(id.empty());
    EXPECT_THAT(LastErrorText(), HasSubstr("no message store named \"" + text::WideToUtf8(missing) + "\""));
  }
}

TEST_F(MapiTest, AMessageReadsBackWithEveryPropertyRecipientAndAttachment) {
  auto store = StoreNamed(*session_, u"ActiveSync");
  auto inbox = Inbox(*store);
  std::unique_ptr<Message> message;
  ASSERT_EQ(inbox->CreateMessage(0, message), S_OK);
  // The envelope emoji becomes a surrogate pair in UTF-16, so round-tripping the subject checks
  // four-byte characters.
  const std::u16string subject = W("Grüße \xF0\x9F\x93\xA7 ünïcode");  // a character outside the BMP too
  // Any 64-bit time value is expected to come back unchanged.
  const FileTime delivered = 0x01D0000012345678;
  ASSERT_EQ(message->SetProps({PropUnicode(PR_SENDER_EMAIL_ADDRESS, u"Ann <ann@example.org>"),
                               PropUnicode(PR_SUBJECT, subject), PropSysTime(PR_MESSAGE_DELIVERY_TIME, delivered)}),
            S_OK);
  ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, {{PropLong(PR_RECIPIENT_TYPE, MAPI_TO),
                                                      PropUnicode(PR_ADDRTYPE, u"SMTP"),
                                                      PropUnicode(PR_EMAIL_ADDRESS, u"bob@example.org, eve@example.org")},
                                                     {PropLong(PR_RECIPIENT_TYPE, MAPI_CC),
                                                      PropUnicode(PR_DISPLAY_NAME, u"Carl"),
                                                      PropUnicode(PR_EMAIL_ADDRESS, u"carl@example.org")}}),
            S_OK);
  std::vector<SPropValue> flags;
  ASSERT_EQ(message->GetProps({PR_MESSAGE_FLAGS}, 0, flags), S_OK);
  EXPECT_EQ(*flags[0].Long(), MSGFLAG_READ | MSGFLAG_UNSENT);  // a new message is being written
  // The flags are cleared so the saved message can be checked for 0 later.
  ASSERT_EQ(message->SetProps({PropLong(PR_MESSAGE_FLAGS, 0)}), S_OK);
  // The body through a stream: two texts, each with its NUL.
  const std::string body = Utf16Bytes(std::u16string(u"first part\r\n") + u'\0' + u"second" + u'\0');
  {
    std::unique_ptr<Stream> stream;
    ASSERT_EQ(message->OpenProperty(PR_BODY, MAPI_CREATE | MAPI_MODIFY, stream), S_OK);
    // Splitting at byte 5 cuts a UTF-16 unit in half. Writes append raw bytes at the position, so
    // the split leaves no trace.
    WriteStream(*stream, body.substr(0, 5));
    WriteStream(*stream, body.substr(5));
  }  // released without Commit
  std::string pdf = "%PDF-1.4\n";
  // Multiplying by 7 and truncating to char covers every byte value, NUL included. The data comes
  // to 100009 bytes.
  for (int i = 0; i < 100000; ++i) pdf.push_back(static_cast<char>(i * 7));
  const std::string html = "<p>hi</p>";
  for (const auto& [name, data] : {std::pair<std::u16string, std::string>{u"body.html", html}, {u"report.pdf", pdf}}) {
    std::uint32_t num = 0;
    std::unique_ptr<Attach> attach;
    ASSERT_EQ(message->CreateAttach(0, num, attach), S_OK);
    ASSERT_EQ(attach->SetProps({PropUnicode(PR_ATTACH_FILENAME, name),
                                PropLong(PR_ATTACH_SIZE, static_cast<std::uint32_t>(data.size()))}),
              S_OK);
    std::unique_ptr<Stream> stream;
    ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, MAPI_CREATE | MAPI_MODIFY | STGM_WRITE, stream), S_OK);
    WriteStream(*stream, data);
    // Commit hands the bytes to the attachment. SaveChanges then stores the attachment into the
    // message, which is still unsaved.
    ASSERT_EQ(stream->Commit(0), S_OK);
    ASSERT_EQ(attach->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  }

  // Nobody sees the message before it is saved.
  auto otherSession = SessionOn(file_);
  auto otherInbox = Inbox(*StoreNamed(*otherSession, u"ActiveSync"));
  EXPECT_TRUE(MessageIds(*otherInbox).empty());
  ASSERT_EQ(message->SaveChanges(0), S_OK) << LastErrorText();
  message.reset();

  // The inbox was opened before the save, but MessageIds builds a new contents table, so the saved
  // message shows up.
  auto ids = MessageIds(*otherInbox);
  ASSERT_EQ(ids.size(), 1u);
  std::unique_ptr<Message> read;
  auto otherStore = StoreNamed(*otherSession, u"ActiveSync");
  ASSERT_EQ(otherStore->OpenEntry(ids[0], MAPI_BEST_ACCESS, read), S_OK);
  std::vector<SPropValue> values;
  EXPECT_EQ(read->GetProps({PR_SENDER_EMAIL_ADDRESS, PR_SUBJECT, PR_MESSAGE_DELIVERY_TIME, PR_MESSAGE_FLAGS,
                            PR_HASATTACH, PR_BODY, PR_ENTRYID, PR_MESSAGE_CLASS},
                           MAPI_UNICODE, values),
            S_OK);
  EXPECT_EQ(*values[0].Unicode(), u"Ann <ann@example.org>");
  EXPECT_EQ(*values[1].Unicode(), subject);
  EXPECT_EQ(*values[2].SysTime(), delivered);
  EXPECT_EQ(*values[3].Long(), 0u);
  EXPECT_TRUE(*values[4].Boolean());
  // As a property, the body ends at the first NUL. Through a stream, every written byte comes
  // back.
  EXPECT_EQ(*values[5].Unicode(), u"first part\r\n");  // as a property: up to the first NUL
  EXPECT_EQ(*values[6].Bin(), ids[0]);
  // A message whose class was never set reads as IPM.Note.
  EXPECT_EQ(*values[7].Unicode(), u"IPM.Note");
  EXPECT_EQ(ReadProperty(*read, PR_BODY), body);  // as a stream: every byte written

  std::unique_ptr<Table> recipients;
  ASSERT_EQ(read->GetRecipientTable(0, recipients), S_OK);
  ASSERT_EQ(recipients->SetColumns({PR_RECIPIENT_TYPE, PR_ADDRTYPE, PR_EMAIL_ADDRESS, PR_DISPLAY_NAME}), S_OK);
  SRowSet rows;
  ASSERT_EQ(recipients->QueryRows(10, 0, rows), S_OK);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[0][0].Long(), MAPI_TO);
  EXPECT_EQ(*rows[0][1].Unicode(), u"SMTP");
  EXPECT_EQ(*rows[0][2].Unicode(), u"bob@example.org, eve@example.org");
  // The Bob row never had a display name, so that column holds an error value under the
  // error-typed tag.
  EXPECT_TRUE(rows[0][3].IsError());
  EXPECT_EQ(rows[0][3].ulPropTag, CHANGE_PROP_TYPE(PR_DISPLAY_NAME, PT_ERROR));
  EXPECT_EQ(*rows[1][0].Long(), MAPI_CC);
  EXPECT_EQ(*rows[1][3].Unicode(), u"Carl");

  std::unique_ptr<Table> attachments;
  ASSERT_EQ(read->GetAttachmentTable(0, attachments), S_OK);
  // Default columns are used here. FindProp looks values up by tag, so their order doesn't matter.
  ASSERT_EQ(attachments->QueryRows(10, 0, rows), S_OK);
  ASSERT_EQ(rows.size(), 2u);
  std::vector<std::string> datas = {html, pdf};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::unique_ptr<Attach> attach;
    // Attachments are opened by the number the table reports, not by their position in it.
    ASSERT_EQ(read->OpenAttach(*FindProp(rows[i], PR_ATTACH_NUM)->Long(), MAPI_BEST_ACCESS, attach), S_OK);
    std::unique_ptr<Stream> stream;
    ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, 0, stream), S_OK);
    EXPECT_EQ(ReadStream(*stream), datas[i]);
    EXPECT_EQ(*FindProp(rows[i], PR_ATTACH_SIZE)->Long(), datas[i].size());
  }
  EXPECT_EQ(*FindProp(rows[0], PR_ATTACH_FILENAME)->Unicode(), u"body.html");
  EXPECT_EQ(*FindProp(rows[1], PR_ATTACH_FILENAME)->Unicode(), u"report.pdf");
}

TEST_F(MapiTest, AMessageReleasedWithoutSavingLeavesNothing) {
  auto store = StoreNamed(*session_, u"SMS");
  auto inbox = Inbox(*store);
  {
    std::unique_ptr<Message> message;
    ASSERT_EQ(inbox->CreateMessage(0, message), S_OK);
    ASSERT_EQ(message->SetProps({PropUnicode(PR_SUBJECT, u"draft")}), S_OK);
    std::uint32_t num = 0;
    std::unique_ptr<Attach> attach;
    ASSERT_EQ(message->CreateAttach(0, num, attach), S_OK);
    // The attachment is saved into the message, but the message itself never is.
    ASSERT_EQ(attach->SaveChanges(0), S_OK);
  }
  // Releasing the unsaved message leaves neither a table row nor a content count.
  EXPECT_TRUE(MessageIds(*inbox).empty());
  std::vector<SPropValue> count;
  ASSERT_EQ(inbox->GetProps({PR_CONTENT_COUNT}, 0, count), S_OK);
  EXPECT_EQ(*count[0].Long(), 0u);
}

TEST_F(MapiTest, CallsRefuseWhatTheyCannotDo) {
  auto store = StoreNamed(*session_, u"ActiveSync");
  auto inbox = Inbox(*store);
  std::unique_ptr<Message> message;
  ASSERT_EQ(inbox->CreateMessage(0, message), S_OK);
  std::vector<SPropValue> values;
  // Missing properties come as errors in their place.
  EXPECT_EQ(message->GetProps({PR_SUBJECT, PR_MESSAGE_FLAGS}, 0, values), MAPI_W_ERRORS_RETURNED);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].ulPropTag, CHANGE_PROP_TYPE(PR_SUBJECT, PT_ERROR));
  EXPECT_EQ(std::get<PropError>(values[0].value).code, MAPI_E_NOT_FOUND);
  // FindProp passes over error values, so a missing property finds nothing.
  EXPECT_EQ(FindProp(values, PR_SUBJECT), nullptr);
  EXPECT_NE(FindProp(values, PR_MESSAGE_FLAGS), nullptr);

  struct Case {
    const char* what;
    HRESULT got;
    HRESULT expected;
  };
  std::unique_ptr<Stream> stream;
  std::unique_ptr<Folder> folder;
  std::unique_ptr<Message> none;
  std::unique_ptr<Attach> attach;
  // A braced list is evaluated left to right, so each call runs in the order listed, and the
  // folder "x" exists before "X" is tried.
  const Case cases[] = {
      {"a computed property", message->SetProps({PropBoolean(PR_HASATTACH, true)}), MAPI_E_COMPUTED},
      {"a value of another type", message->SetProps({PropLong(PR_SUBJECT, 3)}), MAPI_E_INVALID_PARAMETER},
      {"an error value", message->SetProps({SPropValue{PR_SUBJECT, PropError{}}}), MAPI_E_INVALID_PARAMETER},
      {"unknown flags", message->SaveChanges(0x100), MAPI_E_UNKNOWN_FLAGS},
      {"a missing property as stream", message->OpenProperty(PR_BODY, 0, stream), MAPI_E_NOT_FOUND},
      {"a number as stream", message->OpenProperty(PR_MESSAGE_FLAGS, MAPI_CREATE, stream), MAPI_E_NO_SUPPORT},
      {"a missing attachment", message->OpenAttach(4, 0, attach), MAPI_E_NOT_FOUND},
      {"a store id as folder", store->OpenEntry(EntryIdProp(*store, PR_ENTRYID), 0, folder), MAPI_E_INVALID_ENTRYID},
      {"a made-up entry id", store->OpenEntry(EntryId(29, 0), 0, none), MAPI_E_INVALID_ENTRYID},
      {"an empty entry id", store->OpenEntry(EntryId(), 0, folder), MAPI_E_INVALID_ENTRYID},
      {"a copy", inbox->CopyMessages({}, *inbox, 0), MAPI_E_NO_SUPPORT},
      {"a nameless folder", inbox->CreateFolder(u"", 0, folder), MAPI_E_INVALID_PARAMETER},
      {"a folder that exists", inbox->CreateFolder(u"x", 0, folder) == S_OK ? inbox->CreateFolder(u"X", 0, folder) : 0,
       MAPI_E_COLLISION},
  };
  for (const auto& c : cases) {
    // ResultName prints the code by name when a case fails.
    EXPECT_EQ(c.got, c.expected) << c.what << ": " << ResultName(c.got);
  }
  // A failure says what went wrong; a success clears it.
  EXPECT_EQ(message->SetProps({PropLong(PR_SUBJECT, 3)}), MAPI_E_INVALID_PARAMETER);
  EXPECT_THAT(LastErrorText(), HasSubstr("PR_SUBJECT"));
  EXPECT_EQ(message->SetProps({PropUnicode(PR_SUBJECT, u"ok")}), S_OK);
  EXPECT_EQ(LastErrorText(), "");
}

TEST_F(MapiTest, StreamsCreateReadAndRefuseWritesWhenOpenedForReading) {
  auto inbox = Inbox(*StoreNamed(*session_, u"ActiveSync"));
  std::unique_ptr<Message> message;
  ASSERT_EQ(inbox->CreateMessage(0, message), S_OK);
  ASSERT_EQ(message->SetProps({PropUnicode(PR_BODY, u"old body")}), S_OK);
  std::unique_ptr<Stream> stream;
  // Opened with STGM_READ, so the stream is read-only.
  ASSERT_EQ(message->OpenProperty(PR_BODY, STGM_READ, stream), S_OK);
  std::uint32_t written = 7;
  EXPECT_EQ(stream->Write("ab", 2, &written), MAPI_E_NO_ACCESS);
  // written was set to 7 first, which shows the refused Write zeroed it.
  EXPECT_EQ(written, 0u);
  // A Unicode property reads as exactly the bytes Utf16Bytes gives for the same text.
  EXPECT_EQ(ReadStream(*stream), Utf16Bytes(u"old body"));
  // MAPI_CREATE starts empty; writing overwrites at the position.
  ASSERT_EQ(message->OpenProperty(PR_BODY, MAPI_CREATE | MAPI_MODIFY, stream), S_OK);
  WriteStream(*stream, Utf16Bytes(u"new"));
  ASSERT_EQ(stream->Commit(), S_OK);
  std::vector<SPropValue> values;
  ASSERT_EQ(message->GetProps({PR_BODY}, 0, values), S_OK);
  EXPECT_EQ(*values[0].Unicode(), u"new");
  std::uint64_t size = 0;
  ASSERT_EQ(stream->Size(size), S_OK);
  // 3 units of 2 bytes. Nothing of the 16 old bytes remains because MAPI_CREATE starts empty.
  EXPECT_EQ(size, 6u);
}

TEST_F(MapiTest, RecipientsAreAddedModifiedRemovedAndReplacedByRow) {
  auto inbox = Inbox(*StoreNamed(*session_, u"ActiveSync"));
  std::unique_ptr<Message> message;
  ASSERT_EQ(inbox->CreateMessage(0, message), S_OK);
  auto names = [&] {
    std::unique_ptr<Table> table;
    EXPECT_EQ(message->GetRecipientTable(0, table), S_OK);
    EXPECT_EQ(table->SetColumns({PR_ROWID, PR_DISPLAY_NAME}), S_OK);
    SRowSet rows;
    EXPECT_EQ(table->QueryRows(10, 0, rows), S_OK);
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(std::to_string(*row[0].Long()) + ":" + text::WideToUtf8(*row[1].Unicode()));
    return out;
  };
  // A recipient row with only a display name.
  auto named = [](std::u16string name) { return SRow{PropUnicode(PR_DISPLAY_NAME, std::move(name))}; };
  ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, {named(u"a"), named(u"b"), named(u"c")}), S_OK);
  // Added rows are given row ids 1, 2 and 3, in order.
  EXPECT_THAT(names(), ElementsAre("1:a", "2:b", "3:c"));
  ASSERT_EQ(message->ModifyRecipients(MODRECIP_MODIFY, {{PropLong(PR_ROWID, 2), PropUnicode(PR_DISPLAY_NAME, u"B")}}), S_OK);
  ASSERT_EQ(message->ModifyRecipients(MODRECIP_REMOVE, {{PropLong(PR_ROWID, 1)}}), S_OK);
  EXPECT_THAT(names(), ElementsAre("2:B", "3:c"));
  // A row that does not exist fails the whole call.
  EXPECT_EQ(message->ModifyRecipients(MODRECIP_REMOVE, {{PropLong(PR_ROWID, 3)}, {PropLong(PR_ROWID, 9)}}),
            MAPI_E_NOT_FOUND);
  // Adding and removing at once is refused, even with no rows.
  EXPECT_EQ(message->ModifyRecipients(MODRECIP_ADD | MODRECIP_REMOVE, {}), MAPI_E_INVALID_PARAMETER);
  EXPECT_THAT(names(), ElementsAre("2:B", "3:c"));
  // Flags of 0 replace every recipient. The new row gets id 4, so ids are not reused.
  ASSERT_EQ(message->ModifyRecipients(0, {named(u"z")}), S_OK);
  EXPECT_THAT(names(), ElementsAre("4:z"));
  ASSERT_EQ(message->SaveChanges(0), S_OK);

  std::unique_ptr<Message> reopened;
  auto store = StoreNamed(*session_, u"ActiveSync");
  ASSERT_EQ(store->OpenEntry(MessageIds(*inbox)[0], 0, reopened), S_OK);
  message = std::move(reopened);
  EXPECT_THAT(names(), ElementsAre("4:z"));
  ASSERT_EQ(message->ModifyRecipients(MODRECIP_ADD, {named(u"y")}), S_OK);
  // After a save and reopen, numbering continues at 5, so the saved message keeps its row-id
  // counter.
  EXPECT_THAT(names(), ElementsAre("4:z", "5:y"));
}

TEST_F(MapiTest, MessagesMoveFromTheOutboxToSentItems) {
  auto store = StoreNamed(*session_, u"ActiveSync");
  auto outbox = OpenFolder(*store, EntryIdProp(*store, PR_IPM_OUTBOX_ENTRYID));
  auto sent = OpenFolder(*store, EntryIdProp(*store, PR_IPM_SENTMAIL_ENTRYID));
  for (const char16_t* subject : {u"one", u"two", u"three"}) {
    std::unique_ptr<Message> message;
    ASSERT_EQ(outbox->CreateMessage(0, message), S_OK);
    ASSERT_EQ(message->SetProps({PropUnicode(PR_SUBJECT, subject)}), S_OK);
    ASSERT_EQ(message->SaveChanges(0), S_OK);
  }
  auto ids = MessageIds(*outbox);
  ASSERT_EQ(ids.size(), 3u);
  // Moves the first and third messages.
  EXPECT_EQ(outbox->CopyMessages({ids[0], ids[2]}, *sent, MESSAGE_MOVE), S_OK);
  // Already moved, and not a message at all: skipped, the rest moves.
  EXPECT_EQ(outbox->CopyMessages({ids[0], EntryIdProp(*store, PR_ENTRYID), ids[1]}, *sent, MESSAGE_MOVE),
            MAPI_W_PARTIAL_COMPLETION);
  EXPECT_TRUE(MessageIds(*outbox).empty());
  // The order is 0, 1, 2, although ids[1] moved last, so the contents table does not list messages
  // in move order.
  EXPECT_EQ(MessageIds(*sent), (std::vector<EntryId>{ids[0], ids[1], ids[2]}));

  // A moved message keeps its entry id and properties, and says where it is.
  std::unique_ptr<Message> moved;
  ASSERT_EQ(store->OpenEntry(ids[2], 0, moved), S_OK);
  std::vector<SPropValue> values;
  ASSERT_EQ(moved->GetProps({PR_SUBJECT, PR_PARENT_ENTRYID}, 0, values), S_OK);
  EXPECT_EQ(*values[0].Unicode(), u"three");
  // The parent entry id follows the message into its new folder.
  EXPECT_EQ(*values[1].Bin(), EntryIdProp(*store, PR_IPM_SENTMAIL_ENTRYID));

  // Moving into another store works too; the message then belongs to that store.
  auto sms = StoreNamed(*session_, u"SMS");
  auto smsInbox = Inbox(*sms);
  // A move across stores. Afterwards the message is found through the SMS store and not through
  // ActiveSync.
  ASSERT_EQ(sent->CopyMessages({ids[2]}, *smsInbox, MESSAGE_MOVE), S_OK);
  EXPECT_EQ(store->OpenEntry(ids[2], 0, moved), MAPI_E_NOT_FOUND);
  EXPECT_EQ(sms->OpenEntry(ids[2], 0, moved), S_OK);
}

TEST_F(MapiTest, SavingAnOpenMessageWritesOnlyWhatItChanged) {
  auto store = StoreNamed(*session_, u"ActiveSync");
  auto inbox = Inbox(*store);
  std::unique_ptr<Message> message;
  ASSERT_EQ(inbox->CreateMessage(0, message), S_OK);
  ASSERT_EQ(message->SetProps({PropUnicode(PR_SUBJECT, u"s"), PropLong(PR_MESSAGE_FLAGS, MSGFLAG_UNSENT)}), S_OK);
  ASSERT_EQ(message->SaveChanges(0), S_OK);
  std::vector<SPropValue> values;
  ASSERT_EQ(message->GetProps({PR_ENTRYID, PR_CREATION_TIME, PR_LAST_MODIFICATION_TIME}, 0, values), S_OK);
  const EntryId id = *values[0].Bin();
  // On a first save, creation and modification times are equal.
  EXPECT_EQ(*values[1].SysTime(), *values[2].SysTime());

  // Two programs open the message; one marks it sent, the other changes its subject.
  std::unique_ptr<Message> sender, editor;
  ASSERT_EQ(store->OpenEntry(id, 0, sender), S_OK);
  ASSERT_EQ(store->OpenEntry(id, 0, editor), S_OK);
  ASSERT_EQ(sender->SetProps({PropLong(PR_MESSAGE_FLAGS, MSGFLAG_READ)}), S_OK);
  ASSERT_EQ(editor->SetProps({PropUnicode(PR_SUBJECT, u"edited"), PropSysTime(PR_LAST_MODIFICATION_TIME, 42)}), S_OK);
  ASSERT_EQ(editor->DeleteProps({PR_MESSAGE_CLASS}), S_OK);
  // The sender saves first and stays open. If the editor's later save wrote every property, it
  // would bring back the old flags.
  ASSERT_EQ(sender->SaveChanges(KEEP_OPEN_READWRITE), S_OK);
  ASSERT_EQ(editor->SaveChanges(0), S_OK);

  std::unique_ptr<Message> read;
  ASSERT_EQ(store->OpenEntry(id, 0, read), S_OK);
  EXPECT_EQ(read->GetProps({PR_SUBJECT, PR_MESSAGE_FLAGS, PR_LAST_MODIFICATION_TIME, PR_MESSAGE_CLASS}, 0, values),
            MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(*values[0].Unicode(), u"edited");
  EXPECT_EQ(*values[1].Long(), MSGFLAG_READ);
  // An explicitly set modification time is kept rather than overwritten on save.
  EXPECT_EQ(*values[2].SysTime(), 42u);  // set by the program, so kept
  // The class deleted by the editor stays deleted, which is why the read returns
  // MAPI_W_ERRORS_RETURNED.
  EXPECT_TRUE(values[3].IsError());
}

TEST_F(MapiTest, FoldersNestAndStoresAreAdded) {
  auto store = StoreNamed(*session_, u"ActiveSync");
  auto inbox = Inbox(*store);
  std::vector<SPropValue> values;
  ASSERT_EQ(inbox->GetProps({PR_SUBFOLDERS}, 0, values), S_OK);
  // PR_SUBFOLDERS starts false and becomes true once a folder is created in the Inbox.
  EXPECT_FALSE(*values[0].Boolean());
  std::unique_ptr<Folder> work, old;
  ASSERT_EQ(inbox->CreateFolder(u"Work", 0, work), S_OK);
  ASSERT_EQ(work->CreateFolder(u"Old", 0, old), S_OK);
  ASSERT_EQ(inbox->GetProps({PR_SUBFOLDERS}, 0, values), S_OK);
  EXPECT_TRUE(*values[0].Boolean());
  // Old is listed under Work only, not under the Inbox.
  EXPECT_THAT(SubfolderNames(*inbox), ElementsAre(u"Work"));
  EXPECT_THAT(SubfolderNames(*work), ElementsAre(u"Old"));

  std::unique_ptr<MsgStore> added;
  ASSERT_EQ(session_->CreateMsgStore(u"Home mail", added), S_OK);
  // Store names must be unique; a second store of the same name is a collision.
  EXPECT_EQ(session_->CreateMsgStore(u"Home mail", added), MAPI_E_COLLISION);
  auto home = StoreNamed(*session_, u"Home mail");
  ASSERT_TRUE(home);
  auto subtree = OpenFolder(*home, EntryIdProp(*home, PR_IPM_SUBTREE_ENTRYID));
  // An added store gets the same five standard folders as the defaults.
  EXPECT_THAT(SubfolderNames(*subtree), ElementsAre(u"Inbox", u"Outbox", u"Sent Items", u"Deleted Items", u"Drafts"));
  // A folder of one store is not opened through another.
  std::unique_ptr<Folder> folder;
  // A folder from another store gives MAPI_E_NOT_FOUND, not MAPI_E_INVALID_ENTRYID.
  EXPECT_EQ(home->OpenEntry(EntryIdProp(*store, PR_IPM_OUTBOX_ENTRYID), 0, folder), MAPI_E_NOT_FOUND);
}

std::string UnrelatedDatabase(const fsys::path& file) {
  // Makes a real SQLite database with one unrelated table through the sqlite3 program, when it is
  // available.
  if (testing::RunProgram({"sqlite3", file.string(), "CREATE TABLE t(x); INSERT INTO t VALUES (1);"}).exitCode != 0) {
    // Without the sqlite3 program: a database header followed by zero pages is still foreign.
    testing::WriteFileBytes(file, std::string("SQLite format 3") + '\0' + std::string(84, '\x01'));
  }
  // Returns the file's bytes so the test can check they are left unchanged.
  return testing::ReadFileBytes(file);
}

TEST(MapiStoreFile, AFileThatIsNotAStoreIsRefusedAndLeftAlone) {
  struct Case {
    const char* label;
    std::string bytes;  // empty: an unrelated SQLite database
  };
  const Case cases[] = {
      {"random bytes", std::string("\x13\x37\x00\xFF junk", 10)},
      {"text", "Subject: not a store\r\n"},
      {"unrelated SQLite database", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fsys::path dir = testing::NewTempDir("foreign");
    const fsys::path file = dir / "mapi.db";
    // An empty byte string means the file is made as a database instead of written as given bytes.
    std::string before = c.bytes.empty() ? UnrelatedDatabase(file) : c.bytes;
    if (!c.bytes.empty()) testing::WriteFileBytes(file, before);
    std::unique_ptr<Session> session;
    EXPECT_TRUE(FAILED(OpenSession(file, session)));
    // A refused open leaves no session.
    EXPECT_FALSE(session);
    EXPECT_THAT(LastErrorText(), HasSubstr(file.string()));
    EXPECT_THAT(LastErrorText(), HasSubstr("is not a message store"));
    // The refused file is not modified in any way.
    EXPECT_EQ(testing::ReadFileBytes(file), before);
    // Only the file itself is in the directory, so the refused open created no side files.
    EXPECT_EQ(std::distance(fsys::directory_iterator(dir), fsys::directory_iterator()), 1);
  }
  // A registry hive is an SQLite file of ours too, but not a message store.
  const fsys::path hive = machine::Machine::Device().Root() / "registry.db";
  std::unique_ptr<Session> session;
  EXPECT_TRUE(FAILED(OpenSession(hive, session)));
  EXPECT_THAT(LastErrorText(), HasSubstr("a database of another kind"));
}

// A reader process polls the Inbox while this process stores large messages: every message it
// sees is whole (body, recipients and every attachment, as the subject announces them).
TEST(MapiConcurrency, AReaderSeesEachMessageWholeOrNotAtAll) {
  const fsys::path file = testing::NewTempDir("atomic") / "mapi.db";
  { SessionOn(file); }  // created before the two processes start
  constexpr int kMessages = 12;
  // The reader writes one byte for each message it has finished checking.
  int seen[2];  // reader -> writer: how many messages the reader has checked
  ASSERT_EQ(pipe(seen), 0);
  // The child is the reader. Its only channel to the parent is the pipe and its exit status.
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(seen[0]);
    // Each nonzero status from 2 to 9 names the check that failed.
    int status = 0;
    try {
      auto session = SessionOn(file);
      auto store = StoreNamed(*session, u"ActiveSync");
      auto inbox = Inbox(*store);
      std::size_t reported = 0;
      // Polls until every message has been reported or a check fails.
      while (reported < static_cast<std::size_t>(kMessages) && status == 0) {
        // Each poll lists the whole Inbox again, so messages already checked are checked again.
        auto ids = MessageIds(*inbox);
        for (const auto& id : ids) {
          std::unique_ptr<Message> message;
          if (store->OpenEntry(id, 0, message) != S_OK) status = 2;
          if (!message) break;
          std::vector<SPropValue> values;
          message->GetProps({PR_SUBJECT}, 0, values);
          int number = 0, attachments = 0, size = 0;
          // The subject holds the message number, its attachment count and the size used for the
          // body and for each attachment.
          if (!values[0].Unicode() ||
              std::sscanf(text::WideToUtf8(*values[0].Unicode()).c_str(), "%d %d %d", &number, &attachments, &size) != 3) {
            status = 3;
            break;
          }
          std::string body = ReadProperty(*message, PR_BODY);
          // The body is size copies of one letter, from 'a' for message 0 and cycling every 26
          // messages.
          if (body != std::string(static_cast<std::size_t>(size), static_cast<char>('a' + number % 26))) status = 4;
          std::unique_ptr<Table> table;
          message->GetAttachmentTable(0, table);
          std::uint32_t count = 0;
          table->GetRowCount(0, count);
          if (count != static_cast<std::uint32_t>(attachments)) status = 5;
          // Assumes attachments are numbered from 0 in creation order.
          for (std::uint32_t a = 0; a < count && status == 0; ++a) {
            std::unique_ptr<Attach> attach;
            message->OpenAttach(a, 0, attach);
            std::unique_ptr<Stream> stream;
            if (!attach || attach->OpenProperty(PR_ATTACH_DATA_BIN, 0, stream) != S_OK) {
              status = 6;
              break;
            }
            // Attachment a is filled with 'A' + a.
            if (ReadStream(*stream) != std::string(static_cast<std::size_t>(size), static_cast<char>('A' + a))) status = 7;
          }
        }
        // reported counts the messages already acknowledged, so only the new ones in this poll are
        // sent.
        while (status == 0 && reported < ids.size()) {
          ++reported;
          char byte = 1;
          if (write(seen[1], &byte, 1) != 1) status = 8;
        }
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "reader: %s\n", e.what());
      status = 9;
    }
    // _exit ends the child at once, without running destructors or exit handlers of the forked
    // copy.
    _exit(status);
  }
  // The parent closes its write end, so a reader that dies makes read return 0 rather than block.
  close(seen[1]);
  auto session = SessionOn(file);
  auto inbox = Inbox(*StoreNamed(*session, u"ActiveSync"));
  for (int n = 0; n < kMessages; ++n) {
    // Attachments cycle 0, 1, 2. Sizes grow from 300000 bytes for message 0 to 850000 for message
    // 11.
    const int attachments = n % 3;
    const int size = 300000 + 50000 * n;
    std::unique_ptr<Message> message;
    ASSERT_EQ(inbox->CreateMessage(0, message), S_OK);
    ASSERT_EQ(message->SetProps({PropUnicode(PR_SUBJECT, W(std::to_string(n) + " " + std::to_string(attachments) + " " +
                                                           std::to_string(size)))}),
              S_OK);
    std::unique_ptr<Stream> stream;
    ASSERT_EQ(message->OpenProperty(PR_BODY, MAPI_CREATE | MAPI_MODIFY, stream), S_OK);
    WriteStream(*stream, std::string(static_cast<std::size_t>(size), static_cast<char>('a' + n % 26)));
    // Releasing the stream flushes the body into the message before attachments are added.
    stream.reset();
    for (int a = 0; a < attachments; ++a) {
      std::uint32_t num = 0;
      std::unique_ptr<Attach> attach;
      ASSERT_EQ(message->CreateAttach(0, num, attach), S_OK);
      ASSERT_EQ(attach->OpenProperty(PR_ATTACH_DATA_BIN, MAPI_CREATE | MAPI_MODIFY, stream), S_OK);
      WriteStream(*stream, std::string(static_cast<std::size_t>(size), static_cast<char>('A' + a)));
      // The attachment data must be flushed into the attachment before it is saved into the
      // message.
      stream.reset();
      ASSERT_EQ(attach->SaveChanges(0), S_OK);
    }
    ASSERT_EQ(message->SaveChanges(0), S_OK);
    // Every other message waits until the reader has checked it, so the reader surely sees
    // the folder part-filled; the others are stored while it reads.
    if (n % 2 == 1) {
      char byte;
      for (int got = 0; got < 2; ++got) ASSERT_EQ(read(seen[0], &byte, 1), 1) << "the reader stopped";
    }
  }
  int status = 0;
  // The reader ends by itself once it has reported all 12 messages or a check fails.
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the reader saw a message that was not whole";
  close(seen[0]);
}

}  // namespace
}  // namespace platform::mapi
