/*
 * Tests the text export of stored messages at three levels. ExportText is checked for the lines of
 * a single message, and WriteExport and NumberedPath for the files they make on the emulated
 * device. CExportDlg is driven offscreen over a message store that each test creates through MAPI.
 * The POSIX time zone is fixed per test so that the Date lines can be compared exactly, and file
 * contents are read back through the device's file system. All fixtures share one device, which is
 * why each dialog test makes a store with a new name and why repeated exports find earlier files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "msift/message/header_entry.h"
#include "msift/message/store_writer.h"
#include "msift/shell/export_dialog.h"
#include "msift/textexport/export_text.h"
#include "platform/machine/machine.h"
#include "platform/mapi/mapi.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"

namespace msift::shell {
namespace {

namespace fsys = std::filesystem;
namespace mapi = platform::mapi;
namespace text = platform::text;
using namespace msift::textexport;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// setenv alone does not change what the local-time functions use; tzset rereads TZ. POSIX inverts
// the sign, so XYZ-3 is three hours east of UTC and ABC+4:30 is four and a half hours west.
void SetTimeZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// 1999-12-31 22:30:00 UTC, which is Saturday 1 January 2000 01:30 three hours east of UTC.
constexpr platform::fs::FileTime kNewYear = 125911530000000000ull;

std::u16string U(const std::string& utf8) { return text::Utf8ToWide(utf8); }

// Maps the device path to its host file. A missing file reads as a marker text, so a failed
// expectation shows that plainly instead of an empty string.
std::string ReadDeviceFile(std::u16string_view path) {
  auto host = platform::machine::Machine::Device().Files().Resolve(path);
  return host ? platform::testing::ReadFileBytes(*host) : std::string("(no such file)");
}

TEST(ExportText, WritesTheHeaderLinesAndTheBody) {
  SetTimeZone("XYZ-3");
  // The system time stays in UTC, at hour 22, whatever TZ says; only the exported Date line
  // follows the zone.
  ASSERT_EQ(platform::fs::FileTimeToSystemTime(kNewYear)->hour, 22);
  StoredMessage full;
  full.time = kNewYear;
  full.from = u"Ann <ann@example.org>";
  full.subject = U("Grüße");
  // In the cases shown, an SMTP entry gives its display name and the SMS entry adds its address in
  // angle brackets. The entry with no name gives its address, and each recipient kind gets its own
  // line.
  full.recipients = {{mapi::MAPI_TO, u"Bob", u"SMTP", u"bob@example.org"},
                     {mapi::MAPI_TO, u"Carl Dee", u"SMS", u"+4912345"},
                     {mapi::MAPI_CC, u"", u"SMTP", u"cc@example.org"},
                     {mapi::MAPI_BCC, u"Eve", u"SMTP", u"eve@example.org"}};
  full.body = u"line one\r\nline two";
  // The Date line does not pad hour, minute or second, so 01:30:00 prints as 1:30:0.
  EXPECT_EQ(text::WideToUtf8(ExportText(full)),
            "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\n"
            "From: Ann <ann@example.org>\r\n"
            "To: Bob; Carl Dee <+4912345>\r\n"
            "CC: cc@example.org\r\n"
            "BCC: Eve\r\n"
            "Subject: Grüße\r\n"
            "line one\r\nline two\r\n");

  // Without a body: only the header lines; without anything: nothing.
  StoredMessage bare = full;
  bare.body.clear();
  // Keeping only the first recipient drops the CC and BCC lines. With no body, nothing follows the
  // Subject line.
  bare.recipients.resize(1);
  EXPECT_EQ(text::WideToUtf8(ExportText(bare)),
            "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\nFrom: Ann <ann@example.org>\r\nTo: Bob\r\nSubject: Grüße\r\n");
  // A message with no fields set yields nothing at all, not even a Date line.
  EXPECT_EQ(ExportText(StoredMessage{}), u"");

  // The zone is the one in force at the message's time, west of UTC with a minus sign.
  const std::pair<const char*, const char*> zones[] = {
      {"UTC0", "Date: Fri, 31 Dec 1999 22:30:0 +0000\r\n"},
      {"ABC+4:30", "Date: Fri, 31 Dec 1999 18:0:0 -0430\r\n"},
      {"HALF+0:30", "Date: Fri, 31 Dec 1999 22:0:0 -0030\r\n"},
      {"IST-5:30", "Date: Sat, 1 Jan 2000 4:0:0 +0530\r\n"},
  };
  StoredMessage dated;
  dated.time = kNewYear;
  // dated has only a time, so each result is the single Date line. For IST-5:30, the instant 22:30
  // UTC becomes 4:0:0 on the next day with +0530.
  for (const auto& [zone, line] : zones) {
    SetTimeZone(zone);
    EXPECT_EQ(text::WideToUtf8(ExportText(dated)), line) << zone;
  }
  SetTimeZone("XYZ-3");
  // The date column is local and zero-padded as day.month.year, unlike the Date line.
  EXPECT_EQ(DateColumn(dated), u"01.01.2000");
  // This gives only Bob, although the message has two To recipients.
  EXPECT_EQ(ToColumn(full), u"Bob");
  EXPECT_EQ(ToColumn(StoredMessage{}), u"");
}

class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeZone("XYZ-3");
    // Message 2 gets an empty body, so every file test also covers the header-only case.
    for (int i = 1; i <= 3; ++i) {
      StoredMessage m;
      m.time = kNewYear;
      m.subject = u"message " + text::AsciiToWide(std::to_string(i));
      m.body = i == 2 ? u"" : U("body ü ") + text::AsciiToWide(std::to_string(i));
      messages_.push_back(m);
    }
    // The pointers are taken only after all push_backs, when messages_ no longer reallocates, so
    // they stay valid for the whole test.
    for (int i = 0; i < 3; ++i) items_.push_back({&messages_[static_cast<std::size_t>(i)], i + 1});
  }
  const platform::fs::FileSystem& files_ = platform::machine::Machine::Device().Files();
  std::vector<StoredMessage> messages_;
  std::vector<ExportItem> items_;
};

TEST_F(ExportFiles, PerFileExportTwiceContinuesTheNumbering) {
  const std::u16string path = u"\\My Documents\\Twice\\Inbox.txt";
  // The per-file mode puts a four-digit number before the extension. In a fresh folder, items 1 to
  // 3 give 0001 to 0003.
  ExportResult first = WriteExport(files_, path, false, items_, 65001);
  ASSERT_TRUE(first.ok);
  EXPECT_THAT(first.files, ElementsAre(u"\\My Documents\\Twice\\Inbox0001.txt", u"\\My Documents\\Twice\\Inbox0002.txt",
                                       u"\\My Documents\\Twice\\Inbox0003.txt"));
  // Writing again does not overwrite anything: the numbering goes on past the files already there,
  // so the same items give 0004 to 0006.
  ExportResult second = WriteExport(files_, path, false, items_, 65001);
  ASSERT_TRUE(second.ok);
  EXPECT_THAT(second.files, ElementsAre(u"\\My Documents\\Twice\\Inbox0004.txt", u"\\My Documents\\Twice\\Inbox0005.txt",
                                        u"\\My Documents\\Twice\\Inbox0006.txt"));
  EXPECT_EQ(ReadDeviceFile(u"\\My Documents\\Twice\\Inbox0001.txt"),
            "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\nSubject: message 1\r\nbody ü 1\r\n");
  // The message without a body gives only its header lines.
  EXPECT_EQ(ReadDeviceFile(u"\\My Documents\\Twice\\Inbox0005.txt"),
            "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\nSubject: message 2\r\n");
  // The second run's third file matches the first run's third file; only the name differs.
  EXPECT_EQ(ReadDeviceFile(u"\\My Documents\\Twice\\Inbox0006.txt"), ReadDeviceFile(u"\\My Documents\\Twice\\Inbox0003.txt"));
}

TEST_F(ExportFiles, SingleFileHoldsEveryMessageInTheDevicesCodePage) {
  const std::u16string path = u"\\My Documents\\One\\deep\\all.txt";
  // All messages go into one file, in the code page given as the last argument, so the bodies' ü
  // is written as the single byte shown below. The two missing folders of the path are created.
  ExportResult result = WriteExport(files_, path, true, items_, 1252);
  ASSERT_TRUE(result.ok);
  EXPECT_THAT(result.files, ElementsAre(path));
  // Messages are separated by an empty line, and none follows the last one.
  EXPECT_EQ(ReadDeviceFile(path),
            "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\nSubject: message 1\r\nbody \xFC 1\r\n\r\n"
            "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\nSubject: message 2\r\n\r\n"
            "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\nSubject: message 3\r\nbody \xFC 3\r\n");
  // Writing again replaces the file.
  ASSERT_TRUE(WriteExport(files_, path, true, {items_[1]}, 1252).ok);
  // A single-file export replaces the file rather than appending to it.
  EXPECT_EQ(ReadDeviceFile(path), "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\nSubject: message 2\r\n");
}

TEST_F(ExportFiles, NamesAndFailures) {
  // A dot in a folder's name is no extension.
  ExportResult dotted = WriteExport(files_, u"\\My Documents\\v1.2\\Inbox", false, {items_[2]}, 65001);
  ASSERT_TRUE(dotted.ok);
  // The dot in v1.2 belongs to a folder, so the number goes at the end of the name; the item's
  // number 3 gives 0003.
  EXPECT_THAT(dotted.files, ElementsAre(u"\\My Documents\\v1.2\\Inbox0003"));
  // A name with two dots keeps the last one's extension; numbers past 9999 grow.
  EXPECT_EQ(NumberedPath(files_, u"\\a.b.txt", 12345), u"\\a.b12345.txt");
  // An empty path writes nothing.
  ExportResult none = WriteExport(files_, u"", false, items_, 65001);
  EXPECT_TRUE(none.ok);
  EXPECT_TRUE(none.files.empty());
  // A file in the way of a folder: the export ends there and says which file failed.
  ASSERT_TRUE(WriteExport(files_, u"\\My Documents\\blocker", true, {items_[0]}, 65001).ok);
  // The previous write made blocker a file, so no folder can be made below it.
  ExportResult blocked = WriteExport(files_, u"\\My Documents\\blocker\\x.txt", false, items_, 65001);
  EXPECT_FALSE(blocked.ok);
  // The result names the first path it tried, and files lists only the files written, here none.
  EXPECT_EQ(blocked.failedPath, u"\\My Documents\\blocker\\x0001.txt");
  EXPECT_TRUE(blocked.files.empty());
}

// --- the dialog, driven offscreen ---

void SaveScreenshot(QWidget& widget, const std::string& name) {
  // Writes a PNG to the scratch folder and, when CESUITE_SCREENSHOTS names a non-empty folder,
  // there as well. Each folder is created first.
  QPixmap shot = widget.grab();
  std::vector<fsys::path> folders = {platform::testing::ScratchDir()};
  if (const char* extra = std::getenv("CESUITE_SCREENSHOTS"); extra && *extra) folders.emplace_back(extra);
  for (const auto& folder : folders) {
    fsys::create_directories(folder);
    EXPECT_TRUE(shot.save(QString::fromStdString((folder / (name + ".png")).string()), "PNG")) << folder;
  }
}

// Returns the first child whose first-column text equals name, or null.
QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& name) {
  for (int i = 0; i < parent->childCount(); ++i) {
    if (parent->child(i)->text(0) == name) return parent->child(i);
  }
  return nullptr;
}

QStringList ChildNames(QTreeWidgetItem* parent) {
  QStringList names;
  for (int i = 0; i < parent->childCount(); ++i) names << parent->child(i)->text(0);
  return names;
}

class ExportDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTimeZone("XYZ-3");
    platform::ui::EnsureApplication();
    // Sets the device's code page registry value to 65001 before each test builds a dialog.
    platform::machine::Machine::Device().Registry().SetValue(
        platform::registry::Root::LocalMachine, u"System\\CurrentControlSet\\Control\\Nls\\CodePage",
        platform::registry::WideString(u"ACP", u"65001"));
    // The counter lives across tests, so each test makes a store with a new name on the shared
    // device and finds it by that name.
    static int count = 0;
    store_ = u"Export " + text::AsciiToWide(std::to_string(++count));
    std::unique_ptr<mapi::Session> session;
    ASSERT_EQ(mapi::MAPILogonEx(session), mapi::S_OK);
    std::unique_ptr<mapi::MsgStore> store;
    ASSERT_EQ(session->CreateMsgStore(store_, store), mapi::S_OK);
    // A folder below the Inbox, so the tree has depth.
    mapi::EntryId inboxId;
    ASSERT_EQ(store->GetReceiveFolder(u"", 0, inboxId), mapi::S_OK);
    std::unique_ptr<mapi::Folder> inbox, work;
    ASSERT_EQ(store->OpenEntry(inboxId, 0, inbox), mapi::S_OK);
    // The Work folder under the Inbox gives the tree a second level for the nested-path test.
    ASSERT_EQ(inbox->CreateFolder(u"Work", 0, work), mapi::S_OK);

    const char* froms[] = {"ann@example.org", "Bob Builder <bob@example.org>", "carl@example.org"};
    for (int i = 0; i < 3; ++i) {
      message::HeaderEntry entry;
      entry.from = froms[i];
      entry.to = "me@example.org";
      entry.subject = "Subject " + std::to_string(i + 1);
      entry.date = "Sat, 01 Jan 2000 01:30:00 +0300";
      entry.number = i + 1;
      // Both callbacks drop their text; only the stored message is used.
      message::WriterOutput output{[](std::u16string_view) {}, [](std::u16string_view, std::u16string_view) {}};
      std::string body = i == 1 ? "" : "Text " + std::to_string(i + 1) + "\r\n";
      // The stored text is a header block, a blank line and the body. Message 2's body is empty,
      // and its export is later read back as header lines only.
      ASSERT_TRUE(message::StoreRetrievedMessage(entry, "X: y\r\n\r\n" + body, true, store_, output));
    }
  }

  // Returns the top-level item named after this test's store, or null if the tree lacks it.
  QTreeWidgetItem* StoreItem(CExportDlg& dialog) {
    auto* tree = dialog.folderTree();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      if (tree->topLevelItem(i)->text(0) == QString::fromStdU16String(store_)) return tree->topLevelItem(i);
    }
    return nullptr;
  }

  std::u16string store_;
};

TEST_F(ExportDialog, TheFolderTreeHasEveryStoreWithItsFolders) {
  CExportDlg dialog;
  dialog.show();
  auto* tree = dialog.folderTree();
  ASSERT_GE(tree->topLevelItemCount(), 3);
  // The device's own stores come first and the created ones follow, so the test looks up its store
  // by name.
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("ActiveSync"));
  EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("SMS"));
  QTreeWidgetItem* store = StoreItem(dialog);
  ASSERT_NE(store, nullptr);
  // The new store has these five folders in this order, with Work under the Inbox.
  EXPECT_EQ(ChildNames(store), (QStringList{"Inbox", "Outbox", "Sent Items", "Deleted Items", "Drafts"}));
  EXPECT_EQ(ChildNames(Child(store, "Inbox")), QStringList{"Work"});
  EXPECT_EQ(dialog.currentPage(), CExportDlg::kFolderPage);
  // A store itself is no folder to open.
  tree->setCurrentItem(store);
  // Open on a store item leaves the dialog on the folder page.
  dialog.openButton()->click();
  EXPECT_EQ(dialog.currentPage(), CExportDlg::kFolderPage);
  tree->setCurrentItem(Child(store, "Inbox"));
  SaveScreenshot(dialog, "export_folders");
}

TEST_F(ExportDialog, CheckedMessagesOfTheMessagePageAreExported) {
  CExportDlg dialog;
  dialog.show();
  dialog.folderTree()->setCurrentItem(Child(StoreItem(dialog), "Inbox"));
  dialog.openButton()->click();
  // Opening a folder moves to the message page, with one row for each message.
  ASSERT_EQ(dialog.currentPage(), CExportDlg::kMessagePage);
  auto* list = dialog.messageList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  auto* header = list->headerItem();
  EXPECT_EQ(header->text(0), QString());
  EXPECT_EQ(header->text(1), QStringLiteral("Export"));
  EXPECT_EQ(header->text(2), QStringLiteral("From"));
  EXPECT_EQ(header->text(3), QStringLiteral("To"));
  EXPECT_EQ(header->text(4), QStringLiteral("Date"));
  EXPECT_EQ(list->columnWidth(1), 55);
  auto* second = list->topLevelItem(1);
  EXPECT_EQ(second->text(0), QStringLiteral("2"));
  // Rows start unchecked, so only the messages ticked here are exported.
  EXPECT_EQ(second->checkState(1), Qt::Unchecked);
  EXPECT_EQ(second->text(2), QStringLiteral("Bob Builder <bob@example.org>"));
  EXPECT_EQ(second->text(3), QStringLiteral("me@example.org"));
  EXPECT_EQ(second->text(4), QStringLiteral("01.01.2000"));
  second->setCheckState(1, Qt::Checked);
  SaveScreenshot(dialog, "export_messages");

  dialog.exportButton()->click();
  ASSERT_EQ(dialog.currentPage(), CExportDlg::kFilePage);
  const std::u16string expected = u"\\My Documents\\" + store_ + u"\\Inbox.txt";
  // The suggested path is made of My Documents, the store name and the folder name with .txt.
  EXPECT_EQ(dialog.pathEdit()->text(), QString::fromStdU16String(expected));
  EXPECT_FALSE(dialog.singleFileCheck()->isChecked());
  // Open is disabled on the file page.
  EXPECT_FALSE(dialog.openButton()->isEnabled());
  SaveScreenshot(dialog, "export_file");
  dialog.saveButton()->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const std::u16string file = u"\\My Documents\\" + store_ + u"\\Inbox0002.txt";
  // Only the checked message is written, and its name carries its number 2 rather than 0001.
  EXPECT_THAT(dialog.writtenFiles(), ElementsAre(file));
  // The message without body: its header lines only; the recipient by its address.
  EXPECT_EQ(ReadDeviceFile(file),
            "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\nFrom: Bob Builder <bob@example.org>\r\nTo: me@example.org\r\n"
            "Subject: Subject 2\r\n");
}

TEST_F(ExportDialog, ExportFromTheFolderPageTakesTheWholeFolderAndNumbersOn) {
  // Exporting straight from the folder page skips the message page and takes all three messages.
  // The second pass over the same folder numbers on from 0004.
  for (int run = 0; run < 2; ++run) {
    CExportDlg dialog;
    dialog.show();
    dialog.folderTree()->setCurrentItem(Child(StoreItem(dialog), "Inbox"));
    dialog.exportButton()->click();
    ASSERT_EQ(dialog.currentPage(), CExportDlg::kFilePage);
    dialog.saveButton()->click();
    ASSERT_EQ(dialog.writtenFiles().size(), 3u);
    EXPECT_EQ(dialog.writtenFiles().front(),
              u"\\My Documents\\" + store_ + (run == 0 ? u"\\Inbox0001.txt" : u"\\Inbox0004.txt"));
  }
  // This is the third file of the second pass. The body ended with its own line break, so an empty
  // line follows it.
  EXPECT_EQ(ReadDeviceFile(u"\\My Documents\\" + store_ + u"\\Inbox0006.txt"),
            "Date: Sat, 1 Jan 2000 1:30:0 +0300\r\nFrom: carl@example.org\r\nTo: me@example.org\r\nSubject: Subject 3\r\n"
            "Text 3\r\n\r\n");

  // A nested folder gives its path below the store; single-file mode writes one file.
  CExportDlg dialog;
  dialog.show();
  dialog.folderTree()->setCurrentItem(Child(Child(StoreItem(dialog), "Inbox"), "Work"));
  dialog.exportButton()->click();
  // A folder below the Inbox keeps its parent folder in the path.
  EXPECT_EQ(dialog.pathEdit()->text(), QString::fromStdU16String(u"\\My Documents\\" + store_ + u"\\Inbox\\Work.txt"));
  dialog.singleFileCheck()->setChecked(true);
  dialog.saveButton()->click();
  EXPECT_THAT(dialog.writtenFiles(), ElementsAre(u"\\My Documents\\" + store_ + u"\\Inbox\\Work.txt"));
  // The Work folder holds no messages, yet single-file mode still creates and lists an empty file.
  EXPECT_EQ(ReadDeviceFile(u"\\My Documents\\" + store_ + u"\\Inbox\\Work.txt"), "");
}

TEST_F(ExportDialog, AnEmptyPathDoesNothingAndAFailedWriteIsShown) {
  CExportDlg dialog;
  dialog.show();
  dialog.folderTree()->setCurrentItem(Child(StoreItem(dialog), "Outbox"));
  dialog.exportButton()->click();
  dialog.pathEdit()->clear();
  // With an empty path, Save writes nothing and leaves the dialog open.
  dialog.saveButton()->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.writtenFiles().empty());

  dialog.folderTree()->setCurrentItem(Child(StoreItem(dialog), "Inbox"));
  CExportDlg inbox;
  inbox.show();
  inbox.folderTree()->setCurrentItem(Child(StoreItem(inbox), "Inbox"));
  inbox.exportButton()->click();
  // This path can't be written on the device. The error box appears on stderr with the numbered
  // name, and the dialog stays open and is not accepted.
  inbox.pathEdit()->setText(QStringLiteral("\\..\\outside.txt"));
  ::testing::internal::CaptureStderr();
  inbox.saveButton()->click();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("messagebox: ERROR\tCould not write \\..\\outside0001.txt"));
  EXPECT_TRUE(inbox.isVisible());
  EXPECT_NE(inbox.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace msift::shell
