#pragma once
// The snapshot of the device's contacts that the search walks: one entry a contact, in the
// order of the contacts folder's items, taken at start-up and again on every change the
// contacts store reports.
#include <memory>
#include <vector>

#include "brindle/search/search.h"
#include "platform/contacts/contacts.h"

namespace BRN {

class ContactList {
 public:
  // The process's one list.
  static ContactList& Instance();

  // Creates the contacts application object, logs on with the owner window (which the store
  // then notifies of changes), turns the folder's notifications on, and scans. When the
  // store cannot be reached or logged on to, the reason goes to the trace log and the
  // snapshot stays empty.
  void Load(platform::win::HWND owner);
  // Replaces the snapshot by a new scan.
  void Reload();
  // The contact of an item index of the current snapshot, or null when the store no longer
  // gives it.
  std::unique_ptr<platform::contacts::Contact> GetContact(int itemIndex);
  bool IsEmpty() const { return searcher.Index()->Size() == 0; }
  // The snapshot in the folder's order.
  const std::vector<ContactEntry>& GetEntries() const { return searcher.Index()->Entries(); }
  // Searches the snapshot; the searcher keeps the hits of the typed groups for the next
  // keystroke until the snapshot is replaced.
  SearchResults Search(const TypedKeys& keys) { return searcher.Search(keys); }
  // Logs off and drops the snapshot.
  void Unload();

 private:
  std::vector<ContactEntry> Scan();

  std::unique_ptr<platform::contacts::Application> application;
  Searcher searcher{std::make_shared<const SearchIndex>(std::vector<ContactEntry>{})};
};

}  // namespace BRN
