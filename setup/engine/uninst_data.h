#pragma once
// The uninstall data file "uninst.dat": its stored form, and a journal that keeps the file
// complete and readable while an install is still adding to its log.
//
// The log is the last part of the file (a u32 count and the items), and the file's own entry
// is always its last item. The journal appends an item by writing it, followed again by the
// file's own entry, where that entry stood, and then raising the count: a run that is killed
// at any moment leaves a file whose count covers only items that are complete.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs/fs.h"
#include "setup/package/package.h"

namespace setup::engine {

// One entry of the uninstall log. Kinds: 0, 1 an installed desktop file (path and its file
// entry); 2 a file the installer created; 3 a further path; 4 a directory the installer
// created; 5 a registry value (the change as written); 6 a further text (a Palm conduit's
// creator); other kinds carry nothing.
struct TUninstItem {
  enum Kind : std::uint8_t {
    kFile = 0,
    kSharedFile = 1,
    kCreatedFile = 2,
    kPath = 3,
    kDirectory = 4,
    kRegistryValue = 5,
    kText = 6,
  };
  std::uint8_t kind = kFile;
  std::string path;  // kinds 0..4; the text of kind 6
  package::TSetupFile file;     // kinds 0, 1
  package::TSetupRegChange reg;  // kind 5
  bool operator==(const TUninstItem&) const = default;
};

// Little-endian writers of the stored fields.
void PutU8(std::string& out, std::uint8_t v);
void PutU16(std::string& out, std::uint16_t v);
void PutU32(std::string& out, std::uint32_t v);
// A String: the bytes up to a NUL inside, then one NUL.
void PutString(std::string& out, std::string_view text);
void PutFontBlock(std::string& out, const package::FontBlock& font);
void PutSetupFile(std::string& out, const package::TSetupFile& file);
void PutRegChange(std::string& out, const package::TSetupRegChange& change);
// A script list in the scrambled stored form.
void PutScriptList(std::string& out, const package::ScriptList& list);
void PutDeviceBuilds(std::string& out, const std::vector<package::TRapiDeviceRecord>& builds);
void PutUninstItem(std::string& out, const TUninstItem& item);

// Everything of "uninst.dat" that comes before the log.
struct UninstallHeader {
  std::string softwareName, description, companyName;
  std::uint8_t flag6 = 0, flag4 = 0;  // PackageFlags bytes 6 and 4
  package::FontBlock font;
  std::vector<std::string> messages;  // the messages in their stored order
  std::string text;
  package::ScriptList beforeScript, afterScript;
  std::string setupPath, iconPath, furtherPath;
  std::vector<package::TRapiDeviceRecord> deviceBuilds;
  std::vector<std::string> variables;  // "name=value"
};

// The message numbers the header keeps, in their order.
const std::vector<int>& UninstallMessageNumbers();

std::string FormatUninstallHeader(const UninstallHeader& header);
// The whole file: header, then the log with the count covering every item.
std::string FormatUninstallData(const UninstallHeader& header, const std::vector<TUninstItem>& log);

// Keeps "uninst.dat" on disk in step with the log while the install runs.
class UninstallJournal {
 public:
  explicit UninstallJournal(platform::fs::FileSystem& files) : files_(files) {}
  // Creates (replacing) the file with the header, the items so far and its own entry.
  bool Start(const std::u16string& path, const std::string& ownPath, const std::string& header,
             const std::vector<TUninstItem>& items);
  bool Active() const { return file_.has_value(); }
  bool Append(const TUninstItem& item);
  // Drops the last item (a file that was not written after all).
  bool RemoveLast();
  // Closes the file as it stands.
  void Close() { file_.reset(); }

 private:
  bool WriteTail(std::uint64_t at, const std::string& items);

  platform::fs::FileSystem& files_;
  std::optional<platform::fs::File> file_;
  std::string ownEntry_;
  std::uint64_t countOffset_ = 0;
  std::vector<std::uint64_t> itemOffsets_;  // where each item starts
  std::uint64_t end_ = 0;                   // where the own entry starts
};

}  // namespace setup::engine
