// The contacts store and the application object over it: the stable order, items that
// cannot be read, the import, log-on, change notifications posted to a window, and the
// contact's card on the device screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/contacts/contacts.h"
#include "platform/contacts/store.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "platform/win/win.h"

using namespace platform::contacts;
namespace win = platform::win;
namespace fsys = std::filesystem;
using platform::testing::WriteFileBytes;

namespace {

// Builds a vCard 3.0 card with N and FN; the tests expect its FileAs to be "family, given".
std::string Card(const std::string& family, const std::string& given, const std::string& extra = "") {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + family + ";" + given + ";;;\r\nFN:" + given + " " + family + "\r\n" +
         extra + "END:VCARD\r\n";
}

std::string U8(const std::u16string& s) { return platform::text::WideToUtf8(s); }

// A card that Item refuses shows as "<broken>", so its place in the order is still checked.
std::vector<std::string> FileAsOfAll(Items& items) {
  std::vector<std::string> names;
  for (int i = 1; i <= items.Count(); ++i) {
    std::unique_ptr<Contact> c;
    names.push_back(win::SUCCEEDED(items.Item(i, c)) ? U8(c->FileAs()) : "<broken>");
  }
  return names;
}

// A top-level window that records the contacts messages it is posted.
struct Owner {
  // Shared by every Owner; each new Owner clears it, and tests clear it again to count only later
  // messages.
  static std::vector<win::MSG>& Log() {
    static std::vector<win::MSG> log;
    return log;
  }
  static win::LRESULT Proc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    // The range 0x8100 to 0x8107 takes in all six contacts messages, local and remote.
    if (message >= PIM_ITEM_CREATED_LOCAL && message <= PIM_ITEM_CHANGED_REMOTE) {
      win::MSG m;
      m.hwnd = hwnd;
      m.message = message;
      m.wParam = wParam;
      m.lParam = lParam;
      Log().push_back(m);
      return 0;
    }
    return win::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  Owner() {
    win::WNDCLASSW wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"ContactsOwner";
    win::RegisterClassW(&wc);
    hwnd = win::CreateWindowExW(0, u"ContactsOwner", u"Owner", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    Log().clear();
  }
  ~Owner() { win::DestroyWindow(hwnd); }
  // Runs the queue until a message of that kind arrives or five seconds pass.
  bool WaitFor(win::UINT message) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      // Posted messages reach Proc only when the queue is dispatched, so the poll both delivers
      // and checks.
      win::DispatchPending();
      if (Count(message) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int Count(win::UINT message) const {
    int n = 0;
    for (const win::MSG& m : Log()) n += m.message == message ? 1 : 0;
    return n;
  }
  win::HWND hwnd = nullptr;
};

void WriteWhole(const fsys::path& file, const std::string& bytes) {
  // The temporary name starts with a dot, so the store ignores it, and the final name appears
  // whole through the rename, as in ImportVCards.
  fsys::path temp = file.parent_path() / ("." + file.filename().string() + ".new");
  WriteFileBytes(temp, bytes);
  fsys::rename(temp, file);
}

TEST(ContactsStore, ItemsFollowTheFileNamesAndEachFilesCards) {
  fsys::path folder = platform::testing::NewTempDir("store");
  // b.vcf holds two cards, A.VCF sorts first in byte order, c.vcf has an unreadable card before a
  // good one, and the .txt and dot-named files are not store files.
  WriteFileBytes(folder / "b.vcf", Card("Bell", "Alexander") + Card("Curie", "Marie"));
  WriteFileBytes(folder / "A.VCF", Card("Zeta", "Zoe"));
  WriteFileBytes(folder / "c.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN broken\r\nEND:VCARD\r\n" + Card("Dunn", "Dan"));
  WriteFileBytes(folder / "notes.txt", Card("Not", "Read"));
  WriteFileBytes(folder / ".hidden.vcf", Card("Not", "Read"));
  auto app = Application::ForFolder(folder, 65001);
  ASSERT_EQ(app->Logon(nullptr), win::S_OK);
  std::unique_ptr<Folder> contacts;
  ASSERT_EQ(app->GetDefaultFolder(olFolderContacts, contacts), win::S_OK);
  std::unique_ptr<Items> items;
  ASSERT_EQ(contacts->GetItems(items), win::S_OK);
  // Five items from three files: c.vcf's bad card keeps position 4, ahead of Dunn.
  std::vector<std::string> expected = {"Zeta, Zoe", "Bell, Alexander", "Curie, Marie", "<broken>", "Dunn, Dan"};
  EXPECT_EQ(FileAsOfAll(*items), expected);
  std::unique_ptr<Contact> c;
  EXPECT_EQ(items->Item(4, c), win::E_FAIL);
  EXPECT_EQ(LastErrorText(), "c.vcf line 3: the property has no ':'");
  EXPECT_EQ(items->Item(0, c), win::E_INVALIDARG);
  EXPECT_EQ(items->Item(6, c), win::E_INVALIDARG);
  // The failed calls left the pointer empty.
  EXPECT_EQ(c, nullptr);
  // The same folder read again gives the same order.
  std::unique_ptr<Items> again;
  contacts->GetItems(again);
  EXPECT_EQ(FileAsOfAll(*again), expected);
}

TEST(ContactsStore, TheContactGivesThePropertiesOfItsCard) {
  fsys::path folder = platform::testing::NewTempDir("store");
  WriteFileBytes(folder / "1.vcf", Card("Smith", "John",
                                        "TEL;TYPE=HOME:111\r\nTEL;TYPE=CELL:222\r\nTEL;TYPE=WORK:333\r\n"
                                        "EMAIL:john@example.org\r\n"));
  auto app = Application::ForFolder(folder, 65001);
  app->Logon(nullptr);
  std::unique_ptr<Folder> contacts;
  app->GetDefaultFolder(olFolderContacts, contacts);
  std::unique_ptr<Items> items;
  contacts->GetItems(items);
  std::unique_ptr<Contact> c;
  ASSERT_EQ(items->Item(1, c), win::S_OK);
  EXPECT_EQ(c->FileAs(), u"Smith, John");
  EXPECT_EQ(c->FirstName(), u"John");
  EXPECT_EQ(c->LastName(), u"Smith");
  EXPECT_EQ(c->HomeTelephoneNumber(), u"111");
  EXPECT_EQ(c->MobileTelephoneNumber(), u"222");
  EXPECT_EQ(c->BusinessTelephoneNumber(), u"333");
  EXPECT_EQ(c->Email1Address(), u"john@example.org");
  // The only card of a file is numbered by the file name alone.
  EXPECT_EQ(c->Oid(), FileOid("1.vcf"));
}

TEST(ContactsStore, LogOnComesFirstAndOnlyTheContactsFolderIsKept) {
  fsys::path folder = platform::testing::NewTempDir("store") / "not-yet";
  auto app = Application::ForFolder(folder, 65001);
  std::unique_ptr<Folder> contacts;
  EXPECT_EQ(app->GetDefaultFolder(olFolderContacts, contacts), E_NOTLOGGEDON);
  EXPECT_EQ(app->Logon(nullptr), win::S_OK);
  EXPECT_TRUE(fsys::is_directory(folder));  // an empty store is made at log-on
  // 9 is a folder kind other than olFolderContacts.
  EXPECT_EQ(app->GetDefaultFolder(9, contacts), win::E_INVALIDARG);
  ASSERT_EQ(app->GetDefaultFolder(olFolderContacts, contacts), win::S_OK);
  // A property id one above PIMPR_FOLDERNOTIFICATIONS is refused even while logged on.
  EXPECT_EQ(contacts->SetProp(0x10010014, 3), win::E_INVALIDARG);
  std::unique_ptr<Items> items;
  contacts->GetItems(items);
  EXPECT_EQ(items->Count(), 0);
  app->Logoff();
  // After Logoff the Folder object still exists, but notifications cannot be turned on.
  EXPECT_EQ(contacts->SetProp(PIMPR_FOLDERNOTIFICATIONS, 3), E_NOTLOGGEDON);
  EXPECT_EQ(app->GetDefaultFolder(olFolderContacts, contacts), E_NOTLOGGEDON);
}

TEST(ContactsStore, TheDeviceMachineKeepsItsContactsBesideItsFiles) {
  std::unique_ptr<Application> app;
  ASSERT_EQ(Application::Create(app), win::S_OK);
  fsys::path folder = ContactsFolder(platform::machine::Machine::Device().Root());
  // The device machine's root is expected to be the folder named by CESUITE_DEVICE.
  EXPECT_EQ(folder, fsys::path(std::getenv("CESUITE_DEVICE")) / "contacts");
  // Written after Create but before GetItems, which reads the store at that moment.
  WriteFileBytes(folder / "x.vcf", Card("Device", "Dora"));
  app->Logon(nullptr);
  std::unique_ptr<Folder> contacts;
  app->GetDefaultFolder(olFolderContacts, contacts);
  std::unique_ptr<Items> items;
  contacts->GetItems(items);
  EXPECT_EQ(FileAsOfAll(*items), std::vector<std::string>{"Device, Dora"});
}

TEST(ContactsStore, AnImportAddsEachReadableCardAsAFileAfterTheOnesThere) {
  fsys::path folder = platform::testing::NewTempDir("store");
  WriteFileBytes(folder / "000007.vcf", Card("Old", "One"));
  // A vCard 2.1 card with LF line ends, Latin-1 bytes and no final line end.
  const std::string second = "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1:M\xFCller;J\xFCrgen\nEND:VCARD";
  std::string text = Card("Bell", "Alexander") + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN oops\r\nEND:VCARD\r\n" + second;
  ImportResult result = ImportVCards(folder, text, 65001);
  EXPECT_EQ(result.imported, 2);
  EXPECT_EQ(result.skipped, std::vector<std::string>{"line 8: the property has no ':'"});
  std::vector<std::string> names = ContactFileNames(folder);
  // 000007.vcf makes the next number 8, so the two readable cards become 8 and 9.
  EXPECT_EQ(names, (std::vector<std::string>{"000007.vcf", "000008.vcf", "000009.vcf"}));
  EXPECT_EQ(platform::testing::ReadFileBytes(folder / "000008.vcf"), Card("Bell", "Alexander"));
  // A card is kept byte for byte, with a line end added when the text had none.
  EXPECT_EQ(platform::testing::ReadFileBytes(folder / "000009.vcf"), second + "\r\n");
  std::vector<StoredContact> all = ReadContacts(folder, 65001);
  ASSERT_EQ(all.size(), 3u);
  // The CHARSET parameter decodes the Latin-1 bytes even with a UTF-8 fallback code page.
  EXPECT_EQ(U8(all[2].card->FileAs()), "Müller, Jürgen");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fsys::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 3u);  // no temporary file left
}

TEST(ContactsStore, AFileTooLargeToBeAContactsFileIsSkippedWithItsReason) {
  fsys::path folder = platform::testing::NewTempDir("store");
  WriteFileBytes(folder / "a.vcf", Card("Kept", "Karl"));
  {
    std::ofstream big(folder / "b.vcf", std::ios::binary);
    // One byte at offset kMaxContactFileSize makes the file one byte over the limit, the smallest
    // size refused.
    big.seekp(static_cast<std::streamoff>(kMaxContactFileSize));
    big.put('x');
  }
  std::vector<StoredContact> all = ReadContacts(folder, 65001);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].card);
  EXPECT_FALSE(all[1].card);
  // The refused file keeps its place after a.vcf.
  EXPECT_EQ(all[1].error, "b.vcf is larger than 16 MiB");
}

TEST(ContactsNotifications, ChangesToTheFolderArePostedToTheLogOnWindow) {
  fsys::path folder = platform::testing::NewTempDir("store");
  WriteFileBytes(folder / "a.vcf", Card("Here", "Before"));
  Owner owner;
  auto app = Application::ForFolder(folder, 65001);
  ASSERT_EQ(app->Logon(owner.hwnd), win::S_OK);
  std::unique_ptr<Folder> contacts;
  app->GetDefaultFolder(olFolderContacts, contacts);
  ASSERT_EQ(contacts->SetProp(PIMPR_FOLDERNOTIFICATIONS, PIMFOLDERNOTIFICATION_ALL), win::S_OK);

  // Written through a temporary name so b.vcf appears once under its final name.
  WriteWhole(folder / "b.vcf", Card("New", "Nina"));
  ASSERT_TRUE(owner.WaitFor(PIM_ITEM_CREATED_LOCAL));
  // wParam is FileOid of the file name, the number of its first card.
  EXPECT_EQ(Owner::Log().back().wParam, FileOid("b.vcf"));
  EXPECT_EQ(Owner::Log().back().lParam, olFolderContacts);

  // a.vcf already exists, so rewriting it in place is a change, not a creation.
  WriteFileBytes(folder / "a.vcf", Card("Here", "After"));
  ASSERT_TRUE(owner.WaitFor(PIM_ITEM_CHANGED_LOCAL));
  EXPECT_EQ(Owner::Log().back().wParam, FileOid("a.vcf"));

  fsys::remove(folder / "b.vcf");
  ASSERT_TRUE(owner.WaitFor(PIM_ITEM_DELETED_LOCAL));
  EXPECT_EQ(Owner::Log().back().wParam, FileOid("b.vcf"));

  // Files that are not the store's are not changes of the contacts.
  Owner::Log().clear();
  // readme.txt must give no message: after the import only created messages may appear, and the
  // other counts stay at zero.
  WriteFileBytes(folder / "readme.txt", "x");
  // An import of many cards comes as a burst, told in far fewer messages than cards.
  std::string many;
  for (int i = 0; i < 40; ++i) many += Card("Bulk", std::to_string(i));
  ImportVCards(folder, many, 65001);
  ASSERT_TRUE(owner.WaitFor(PIM_ITEM_CREATED_LOCAL));
  // The forty files come close together and are gathered into bursts.
  EXPECT_LT(owner.Count(PIM_ITEM_CREATED_LOCAL), 40);
  EXPECT_EQ(owner.Count(PIM_ITEM_CHANGED_LOCAL), 0);
  EXPECT_EQ(owner.Count(PIM_ITEM_DELETED_LOCAL), 0);
}

TEST(ContactsNotifications, TurningThemOffOrLoggingOffStopsThem) {
  fsys::path folder = platform::testing::NewTempDir("store");
  Owner owner;
  auto app = Application::ForFolder(folder, 65001);
  app->Logon(owner.hwnd);
  std::unique_ptr<Folder> contacts;
  app->GetDefaultFolder(olFolderContacts, contacts);
  contacts->SetProp(PIMPR_FOLDERNOTIFICATIONS, PIMFOLDERNOTIFICATION_ALL);
  // Turned off before the write, so a.vcf's creation is never reported.
  contacts->SetProp(PIMPR_FOLDERNOTIFICATIONS, 0);
  WriteWhole(folder / "a.vcf", Card("Quiet", "Quinn"));
  // Turned on again, the watcher hears the next change, and only that one.
  contacts->SetProp(PIMPR_FOLDERNOTIFICATIONS, PIMFOLDERNOTIFICATION_LOCAL);
  WriteWhole(folder / "b.vcf", Card("Loud", "Lou"));
  ASSERT_TRUE(owner.WaitFor(PIM_ITEM_CREATED_LOCAL));
  // Exactly one: the a.vcf creation from while notifications were off is not reported late.
  EXPECT_EQ(owner.Count(PIM_ITEM_CREATED_LOCAL), 1);
  EXPECT_EQ(Owner::Log().back().wParam, FileOid("b.vcf"));
  app->Logoff();
  Owner::Log().clear();
  WriteWhole(folder / "c.vcf", Card("After", "Logoff"));
  // Waits the full five seconds; no message comes after Logoff.
  EXPECT_FALSE(owner.WaitFor(PIM_ITEM_CREATED_LOCAL));
}

TEST(ContactsCard, DisplayShowsTheCardOnTheDeviceScreen) {
  fsys::path folder = platform::testing::NewTempDir("store");
  WriteFileBytes(folder / "1.vcf", Card("Bell", "Alexander",
                                        "ORG:Telephone Co\r\nTEL;TYPE=CELL:+1 555 0100\r\nTEL;TYPE=WORK:+1 555 0199\r\n"
                                        "EMAIL:alex@example.org\r\n"));
  auto app = Application::ForFolder(folder, 65001);
  app->Logon(nullptr);
  std::unique_ptr<Folder> contacts;
  app->GetDefaultFolder(olFolderContacts, contacts);
  std::unique_ptr<Items> items;
  contacts->GetItems(items);
  std::unique_ptr<Contact> c;
  ASSERT_EQ(items->Item(1, c), win::S_OK);
  ASSERT_EQ(c->Display(), win::S_OK);
  // Lets the card window get its paint before the screenshot.
  win::DispatchPending();
  // Found by the class name and title that ShowContactCard gives it.
  win::HWND card = win::FindWindowW(u"ContactCard", u"Contacts");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(win::IsWindowVisible(card));
  fsys::path shot = platform::testing::ScratchDir() / "contact_card.png";
  EXPECT_TRUE(win::SaveScreenshot(shot.string()));
  // The screenshot is copied out only when CESUITE_SCREENSHOTS names a folder.
  if (const char* dir = std::getenv("CESUITE_SCREENSHOTS"); dir && *dir) {
    fsys::create_directories(dir);
    fsys::copy_file(shot, fsys::path(dir) / "contact_card.png", fsys::copy_options::overwrite_existing);
  }
  // WM_CLOSE goes to DefWindowProcW, which destroys the window; WM_DESTROY then drops the card's
  // text.
  win::PostMessageW(card, win::WM_CLOSE, 0, 0);
  win::DispatchPending();
  EXPECT_FALSE(win::IsWindow(card));
}

}  // namespace
