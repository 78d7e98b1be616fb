#pragma once
// Text export of stored messages, without windows: the device's stores and folders as a tree,
// the messages of a folder with what the message list shows, the exported text of a message,
// and the writing of export files through the device's file system.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/filetime.h"
#include "platform/fs/fs.h"
#include "platform/mapi/mapi.h"

namespace msift::textexport {

struct FolderNode {
  std::u16string name;
  platform::mapi::EntryId id;
  std::vector<FolderNode> children;
};

struct StoreNode {
  std::u16string name;
  platform::mapi::EntryId id;
  std::vector<FolderNode> folders;  // below the store's IPM subtree
};

// Every store of the session in table order, with the folders of its IPM subtree; a folder
// whose PR_SUBFOLDERS is true is followed further down.
std::vector<StoreNode> ReadStoreTree(platform::mapi::Session& session);

struct RecipientInfo {
  std::uint32_t type = platform::mapi::MAPI_TO;
  std::u16string displayName;
  std::u16string addressType;
  std::u16string address;
};

struct StoredMessage {
  platform::mapi::EntryId id;
  std::optional<std::u16string> from;     // PR_SENDER_EMAIL_ADDRESS
  std::optional<std::u16string> subject;  // PR_SUBJECT
  // PR_MESSAGE_DELIVERY_TIME; for a message that was never delivered (written on the device)
  // its PR_LAST_MODIFICATION_TIME.
  std::optional<platform::fs::FileTime> time;
  std::vector<RecipientInfo> recipients;
  std::u16string body;  // PR_BODY through a stream, up to its first NUL; empty unless asked for
};

// The messages of a folder in its contents-table order (without their bodies).
std::vector<StoredMessage> ReadFolderMessages(platform::mapi::MsgStore& store, const platform::mapi::EntryId& folder);
// One message with its body; nothing when it is gone.
std::optional<StoredMessage> ReadMessage(platform::mapi::MsgStore& store, const platform::mapi::EntryId& id);

// A recipient as the export names it: the display name (the address when it has none), and for
// an "SMS" address the display name followed by " <", the address and ">".
std::u16string RecipientName(const RecipientInfo& recipient);
// The "To" column: the first recipient of type To.
std::u16string ToColumn(const StoredMessage& message);
// The "Date" column: the local date "%02d.%02d.%d" (day, month, year); empty without a time.
std::u16string DateColumn(const StoredMessage& message);

// The text written for one message, header lines and body, each line ended by CR LF.
std::u16string ExportText(const StoredMessage& message);

// "\My Documents\" + store name, the folder path below the store, joined with "\", + ".txt".
std::u16string DefaultExportPath(std::u16string_view storeName, const std::vector<std::u16string>& folderPath);

// The file of a message in per-file mode: the path's file name cut at its last '.', "%04d" of
// the first counter from `position` on whose file does not exist, and the extension.
std::u16string NumberedPath(const platform::fs::FileSystem& files, std::u16string_view path, int position);

struct ExportItem {
  const StoredMessage* message;
  int position;  // 1-based place of the message in its folder
};

struct ExportResult {
  bool ok = true;
  std::u16string failedPath;          // the file that could not be written
  std::vector<std::u16string> files;  // the files written, in order
};

// Writes the messages (with their bodies) as text in the device's ANSI code page: into one
// file (`singleFile`, messages separated by an empty line's CR LF) or one file each. Every
// folder on the path is made first. A file that cannot be written ends the export; the files
// written until then stay. An empty path writes nothing.
ExportResult WriteExport(const platform::fs::FileSystem& files, std::u16string_view path, bool singleFile,
                         const std::vector<ExportItem>& items, unsigned codePage);

}  // namespace msift::textexport
