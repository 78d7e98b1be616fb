#pragma once
// What tmail does to the device's message stores, without windows: queue a message in a
// store's Outbox, and list stores, folders and messages for people and tests.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/mapi/mapi.h"

namespace tmail {

// A message as the device programs hand it over: "-service NAME -to RECIPIENT -body TEXT",
// and the options of our own for tests (-subject, -from, -attach).
struct Draft {
  std::u16string service;  // the display name of the store
  std::u16string to;       // recipients separated by ';', each "name <address>" or an address
  std::u16string subject;
  std::u16string body;
  std::u16string from;  // PR_SENDER_EMAIL_ADDRESS; empty: none
  std::vector<std::filesystem::path> attachments;  // host files
};

struct Recipient {
  std::u16string displayName;
  std::u16string address;
};

// "First Last<+4912345>; bob@example.org" as recipients: the name is the text before '<'
// (trimmed), the address the text between '<' and '>'; without '<' both are the whole text.
// Empty pieces are left out.
std::vector<Recipient> ParseRecipients(std::u16string_view text);

// The address type of a service's recipients: "SMS" for the SMS store, "SMTP" for mail.
std::u16string AddressType(std::u16string_view service);

// Puts the draft into the Outbox of its service's store as an unsent message. Gives the new
// message's entry id, or nothing with the reason in `error`.
std::optional<platform::mapi::EntryId> QueueInOutbox(const Draft& draft, std::string& error);

// "ActiveSync", its folders indented below it with their message counts, then the next store.
bool ListStores(std::ostream& out, std::string& error);
// The messages of a folder named "STORE\Folder\Subfolder", one line each, tab-separated:
// entry id, flags, time (UTC), from, to, subject.
bool ListFolder(std::u16string_view path, std::ostream& out, std::string& error);
// Every property, recipient and attachment of one message.
bool ShowMessage(std::string_view entryIdHex, std::ostream& out, std::string& error);
// Writes the data of a message's attachment (its number as `show` lists it) to a host file.
// A missing message or attachment writes nothing; a file that cannot be written whole is
// removed again.
bool SaveAttachment(std::string_view entryIdHex, std::uint32_t number, const std::filesystem::path& file,
                    std::string& error);
// A new store with its folders, as the device's mail application makes one for a new account.
bool AddStore(std::u16string_view name, std::string& error);

std::string Hex(const platform::mapi::Binary& bytes);

}  // namespace tmail
