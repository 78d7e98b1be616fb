/*
 * Keeps one snapshot of the device's contacts for the whole process. Load creates the contacts
 * application, logs on and asks the contacts folder for change notifications, then Reload scans
 * the default contacts folder into entries and puts a new Searcher over an immutable index.
 * GetContact goes back to the store by item index, and Unload logs off and leaves an empty index.
 * Without an application every scan and every GetContact comes back empty.
 */
#include "brindle/search/contactlist.h"

#include "brindle/core/log.h"

namespace BRN {

namespace pim = platform::contacts;

ContactList& ContactList::Instance() {
  static ContactList list;
  return list;
}

// The new object stays local until logon succeeds, so application only ever holds an object that
// has been logged on.
void ContactList::Load(platform::win::HWND owner) {
  std::unique_ptr<pim::Application> created;
  if (platform::win::FAILED(pim::Application::Create(created))) {
    Log("Contacts not loaded: " + pim::LastErrorText());
  } else if (platform::win::FAILED(created->Logon(owner))) {
    Log("Contacts not logged on: " + pim::LastErrorText());
  } else {
    application = std::move(created);
    std::unique_ptr<pim::Folder> folder;
    // A failure to turn notifications on is only logged: the contacts still load, but later
    // changes will not trigger a rescan.
    if (platform::win::SUCCEEDED(application->GetDefaultFolder(pim::olFolderContacts, folder)) &&
        platform::win::FAILED(folder->SetProp(pim::PIMPR_FOLDERNOTIFICATIONS, pim::PIMFOLDERNOTIFICATION_ALL))) {
      Log("Contact changes will not be seen: " + pim::LastErrorText());
    }
  }
  // Runs on every path, so a store that cannot be reached still gets a freshly built snapshot.
  Reload();
}

// Each scan makes a new shared index and a new Searcher, which drops the hits the old searcher
// kept for the next keystroke.
void ContactList::Reload() { searcher = Searcher(std::make_shared<const SearchIndex>(Scan())); }

std::vector<ContactEntry> ContactList::Scan() {
  std::vector<ContactEntry> scanned;
  std::unique_ptr<pim::Folder> folder;
  std::unique_ptr<pim::Items> items;
  if (!application || platform::win::FAILED(application->GetDefaultFolder(pim::olFolderContacts, folder)) ||
      platform::win::FAILED(folder->GetItems(items))) {
    return scanned;
  }
  const int count = items->Count();
  scanned.reserve(static_cast<std::size_t>(count));
  // Item indexes are 1-based. The index stored in each entry is the value GetContact takes. A
  // skipped item leaves a gap, so an entry's position in the vector can differ from its index.
  for (int index = 1; index <= count; ++index) {
    std::unique_ptr<pim::Contact> contact;
    if (platform::win::FAILED(items->Item(index, contact))) {
      Log("Contact " + std::to_string(index) + " skipped: " + pim::LastErrorText());
      continue;
    }
    scanned.push_back(ContactEntry{index, contact->FileAs(),
                                   ContactDetails(contact->HomeTelephoneNumber(), contact->MobileTelephoneNumber(),
                                                  contact->BusinessTelephoneNumber(), contact->Email1Address())});
  }
  return scanned;
}

std::unique_ptr<pim::Contact> ContactList::GetContact(int itemIndex) {
  std::unique_ptr<pim::Folder> folder;
  std::unique_ptr<pim::Items> items;
  std::unique_ptr<pim::Contact> contact;
  // Without an application, folder or items, contact is never filled and null is returned.
  if (application && platform::win::SUCCEEDED(application->GetDefaultFolder(pim::olFolderContacts, folder)) &&
      platform::win::SUCCEEDED(folder->GetItems(items))) {
    items->Item(itemIndex, contact);
  }
  return contact;
}

void ContactList::Unload() {
  if (application) application->Logoff();
  application.reset();
  // Swaps in an empty index rather than leaving the old one, so IsEmpty becomes true and searches
  // find nothing.
  searcher = Searcher(std::make_shared<const SearchIndex>(std::vector<ContactEntry>{}));
}

}  // namespace BRN
