/*
 * Implements the contacts object model over the vCard store. An Application owns a Session, and
 * every Folder, Items and Contact taken from it holds the same Session through a shared_ptr, so
 * they stay usable after the Application is gone. Logon must come before GetDefaultFolder and
 * SetProp; GetItems reads the whole store into a snapshot, and Item copies one card into a
 * Contact. Turning notifications on starts a FolderWatcher whose callback posts messages to the
 * log-on window, and Logoff or destroying the Application stops it. Failures go through Fail,
 * which records the reason for LastErrorText on the calling thread.
 */
#include "platform/contacts/contacts.h"

#include <mutex>
#include <system_error>

#include "platform/contacts/card.h"
#include "platform/contacts/store.h"
#include "platform/contacts/watcher.h"
#include "platform/machine/machine.h"
#include "platform/win/window.h"

namespace platform::contacts {

namespace {

// Per thread, so one thread's failure never overwrites what another thread's LastErrorText
// reports.
thread_local std::string lastError;

HRESULT Fail(HRESULT result, std::string text) {
  lastError = std::move(text);
  return result;
}

}  // namespace

// What the objects of one application object share: the store, the log-on window and the
// watcher that notifies it.
class Session {
 public:
  Session(std::filesystem::path folder, unsigned codePage) : folder(std::move(folder)), codePage(codePage) {}

  const std::filesystem::path folder;
  const unsigned codePage;

  // Guards loggedOn, owner and watcher; folder and codePage are const and are read without it.
  std::mutex mutex;
  bool loggedOn = false;
  HWND owner = nullptr;
  std::unique_ptr<FolderWatcher> watcher;
};

std::string LastErrorText() { return lastError; }

// --- Contact ---

Contact::Contact(std::shared_ptr<Session> session, VCard card, std::uint32_t oid)
    : session_(std::move(session)), card_(std::move(card)), oid_(oid) {}

HRESULT Contact::Display() const {
  if (!ShowContactCard(card_)) return Fail(win::E_FAIL, "the contact's card could not be shown");
  return win::S_OK;
}

// --- Items ---

Items::Items(std::shared_ptr<Session> session, std::vector<StoredContact> contacts)
    : session_(std::move(session)), contacts_(std::move(contacts)) {}

Items::~Items() = default;

int Items::Count() const { return static_cast<int>(contacts_.size()); }

HRESULT Items::Item(int index, std::unique_ptr<Contact>& contact) const {
  // Cleared first, so a failing call leaves the caller's pointer empty.
  contact.reset();
  if (index < 1 || index > Count()) {
    return Fail(win::E_INVALIDARG, "there is no item " + std::to_string(index) + " of " + std::to_string(Count()));
  }
  // Item numbers are 1-based: item 1 is contacts_[0].
  const StoredContact& stored = contacts_[static_cast<std::size_t>(index - 1)];
  if (!stored.card) return Fail(win::E_FAIL, stored.error);
  contact = std::make_unique<Contact>(session_, *stored.card, stored.oid);
  return win::S_OK;
}

// --- Folder ---

Folder::Folder(std::shared_ptr<Session> session) : session_(std::move(session)) {}

HRESULT Folder::GetItems(std::unique_ptr<Items>& items) const {
  // Reads the store on each call; files changed later do not alter an Items already made.
  items = std::make_unique<Items>(session_, ReadContacts(session_->folder, session_->codePage));
  return win::S_OK;
}

HRESULT Folder::SetProp(std::uint32_t propId, std::uint32_t value) {
  if (propId != PIMPR_FOLDERNOTIFICATIONS) return Fail(win::E_INVALIDARG, "the folder has no such property");
  std::lock_guard<std::mutex> lock(session_->mutex);
  if (!session_->loggedOn) return Fail(E_NOTLOGGEDON, "not logged on");
  // Any non-zero value turns notifications on; the LOCAL and REMOTE flags are not told apart.
  if (value == 0) {
    session_->watcher.reset();
    return win::S_OK;
  }
  // Already watching: the call returns without starting a second watcher.
  if (session_->watcher) return win::S_OK;
  // Copied out so the callback never touches the Session or its mutex; a later Logon with another
  // window does not redirect a watcher already running.
  HWND owner = session_->owner;
  try {
    session_->watcher = std::make_unique<FolderWatcher>(session_->folder, [owner](Change change, std::uint32_t oid) {
      win::UINT message = change == Change::Created   ? PIM_ITEM_CREATED_LOCAL
                          : change == Change::Deleted ? PIM_ITEM_DELETED_LOCAL
                                                      : PIM_ITEM_CHANGED_LOCAL;
      win::PostMessageW(owner, message, oid, olFolderContacts);
    });
  } catch (const std::system_error& e) {
    return Fail(win::E_FAIL, e.what());
  }
  return win::S_OK;
}

// --- Application ---

Application::Application(std::shared_ptr<Session> session) : session_(std::move(session)) {}

// Stops the watcher, while Folder and Items objects still sharing the Session remain readable.
Application::~Application() { Logoff(); }

HRESULT Application::Create(std::unique_ptr<Application>& application) {
  application.reset();
  try {
    machine::Machine& device = machine::Machine::Device();
    application = ForFolder(ContactsFolder(device.Root()), device.AnsiCodePage());
  } catch (const std::exception& e) {
    return Fail(win::E_FAIL, std::string("the device's contacts cannot be reached: ") + e.what());
  }
  return win::S_OK;
}

std::unique_ptr<Application> Application::ForFolder(const std::filesystem::path& folder, unsigned fallbackCodePage) {
  return std::unique_ptr<Application>(new Application(std::make_shared<Session>(folder, fallbackCodePage)));
}

HRESULT Application::Logon(HWND owner) {
  std::error_code ec;
  // Runs before the lock is taken so disk work never holds up other calls; every error here is
  // reported as E_ACCESSDENIED.
  std::filesystem::create_directories(session_->folder, ec);
  if (ec) return Fail(E_ACCESSDENIED, "the contacts folder " + session_->folder.string() + ": " + ec.message());
  std::lock_guard<std::mutex> lock(session_->mutex);
  session_->loggedOn = true;
  session_->owner = owner;
  return win::S_OK;
}

HRESULT Application::Logoff() {
  std::unique_ptr<FolderWatcher> watcher;
  {
    std::lock_guard<std::mutex> lock(session_->mutex);
    session_->loggedOn = false;
    watcher = std::move(session_->watcher);
  }
  watcher.reset();  // joins the watcher's thread outside the lock
  return win::S_OK;
}

HRESULT Application::GetDefaultFolder(int folderKind, std::unique_ptr<Folder>& folder) {
  folder.reset();
  if (folderKind != olFolderContacts) return Fail(win::E_INVALIDARG, "only the contacts folder is kept");
  {
    std::lock_guard<std::mutex> lock(session_->mutex);
    // Checked only at this moment: a Folder made now still reads items after Logoff, while its
    // SetProp then fails.
    if (!session_->loggedOn) return Fail(E_NOTLOGGEDON, "not logged on");
  }
  folder = std::make_unique<Folder>(session_);
  return win::S_OK;
}

}  // namespace platform::contacts
