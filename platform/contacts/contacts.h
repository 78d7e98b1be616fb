#pragma once
// The device's contacts as its programs reach them: the contacts application object, log-on,
// the default contacts folder with its item collection, the contact properties the programs
// read, showing a contact's card, and change notifications posted to a window.
//
// The contacts are the vCard files of the device machine's store (store.h). An item
// collection is a snapshot taken when it is made: item i (1-based) is the i-th card of the
// store in the store's order. A card that cannot be read keeps its place, and Item gives
// E_FAIL for it with the reason in LastErrorText().
//
// Notifications: once the folder's PIMPR_FOLDERNOTIFICATIONS property is set to a non-zero
// value, a watcher thread follows the store's folder (inotify) and posts
// PIM_ITEM_CREATED_LOCAL, PIM_ITEM_DELETED_LOCAL or PIM_ITEM_CHANGED_LOCAL to the window
// given at log-on, wParam the item's number (FileOid), lParam olFolderContacts. Changes
// that come in a burst (an import of many files) are gathered until the folder has been
// quiet for a tenth of a second; then one message of each kind that happened is posted.
// The store cannot tell which program changed a file, so every change counts as local.
//
// Objects are plain C++ objects held in std::unique_ptr; calls return an HRESULT and never
// throw. Only Display needs the user-interface thread.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/contacts/store.h"
#include "platform/contacts/vcard.h"
#include "platform/win/types.h"

namespace platform::contacts {

using win::HRESULT;
using win::HWND;

inline constexpr int olFolderContacts = 10;

// The folder property that turns notifications on (the value is a combination of the two
// flags below; 0 turns them off).
inline constexpr std::uint32_t PIMPR_FOLDERNOTIFICATIONS = 0x10010013;
inline constexpr std::uint32_t PIMFOLDERNOTIFICATION_LOCAL = 1;
inline constexpr std::uint32_t PIMFOLDERNOTIFICATION_REMOTE = 2;
inline constexpr std::uint32_t PIMFOLDERNOTIFICATION_ALL = 3;

// The messages posted to the log-on window.
inline constexpr win::UINT PIM_ITEM_CREATED_LOCAL = 0x8100;
inline constexpr win::UINT PIM_ITEM_DELETED_LOCAL = 0x8101;
inline constexpr win::UINT PIM_ITEM_CHANGED_LOCAL = 0x8102;
inline constexpr win::UINT PIM_ITEM_CREATED_REMOTE = 0x8105;
inline constexpr win::UINT PIM_ITEM_DELETED_REMOTE = 0x8106;
inline constexpr win::UINT PIM_ITEM_CHANGED_REMOTE = 0x8107;

// Results beyond platform/win's.
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
inline constexpr HRESULT E_NOTLOGGEDON = static_cast<HRESULT>(0x8004100Bu);  // call Logon first

class Session;

class Contact {
 public:
  Contact(std::shared_ptr<Session> session, VCard card, std::uint32_t oid);

  std::u16string FileAs() const { return card_.FileAs(); }
  std::u16string FirstName() const { return card_.givenName; }
  std::u16string LastName() const { return card_.familyName; }
  std::u16string HomeTelephoneNumber() const { return card_.homePhone; }
  std::u16string MobileTelephoneNumber() const { return card_.mobilePhone; }
  std::u16string BusinessTelephoneNumber() const { return card_.businessPhone; }
  std::u16string Email1Address() const { return card_.email; }
  std::uint32_t Oid() const { return oid_; }

  // Shows the contact's card: a full-screen window of the device screen with the name, the
  // numbers and the address, closed with its close box. Returns at once (the card is not
  // modal). User-interface thread only.
  HRESULT Display() const;

 private:
  std::shared_ptr<Session> session_;
  VCard card_;
  std::uint32_t oid_;
};

class Items {
 public:
  explicit Items(std::shared_ptr<Session> session, std::vector<StoredContact> contacts);
  ~Items();
  int Count() const;
  // Item 1 .. Count. E_INVALIDARG outside; E_FAIL for a card that cannot be read.
  HRESULT Item(int index, std::unique_ptr<Contact>& contact) const;

 private:
  std::shared_ptr<Session> session_;
  std::vector<StoredContact> contacts_;
};

class Folder {
 public:
  explicit Folder(std::shared_ptr<Session> session);
  HRESULT GetItems(std::unique_ptr<Items>& items) const;
  // PIMPR_FOLDERNOTIFICATIONS only; other properties are E_INVALIDARG.
  HRESULT SetProp(std::uint32_t propId, std::uint32_t value);

 private:
  std::shared_ptr<Session> session_;
};

class Application {
 public:
  // The application object (the store of the process's device machine).
  static HRESULT Create(std::unique_ptr<Application>& application);
  // The same over a store folder and code page of the caller's choice (tests, tools).
  static std::unique_ptr<Application> ForFolder(const std::filesystem::path& folder, unsigned fallbackCodePage);
  ~Application();

  // Creates the store's folder when it is missing; notifications go to `owner`.
  HRESULT Logon(HWND owner);
  // Stops the notifications; the objects obtained stay readable.
  HRESULT Logoff();
  // olFolderContacts only (E_INVALIDARG otherwise); E_NOTLOGGEDON before Logon.
  HRESULT GetDefaultFolder(int folderKind, std::unique_ptr<Folder>& folder);

 private:
  explicit Application(std::shared_ptr<Session> session);
  std::shared_ptr<Session> session_;
};

// What the last failed call of this thread met, in words.
std::string LastErrorText();

}  // namespace platform::contacts
