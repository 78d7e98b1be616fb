#pragma once
// The uninstall executor: reads "uninst.dat" (the layout the install engine writes) and
// removes what its log lists, in four passes: files, folders, registry values, then the
// registry keys left empty. No window here; prompts and progress go through callbacks.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"
#include "setup/engine/uninst_data.h"
#include "setup/install/install.h"
#include "setup/uninstall/answers.h"

namespace setup::uninstall {

// The format marks of "uninst.dat", oldest first. The install engine writes the last one.
inline constexpr std::array<std::string_view, 4> kUninstallMagics = {"eUNS", "fUNS", "gUNS", "hUNS"};

// Positions of the header's messages (in the stored order of UninstallMessageNumbers()).
enum UninstallMessage : std::size_t {
  kMsgTitle = 0,           // 36 "%SoftwareName% Uninstaller"
  kMsgQuestion = 1,        // 37 "Do you want to uninstall ..."
  kMsgUninstalling = 2,    // 38
  kMsgCompleted = 3,       // 39
  kMsgNotAll = 4,          // 40
  kMsgSharedFile = 5,      // 41 "<file> is a shared file. ..."
  kMsgTypeLibrary = 6,     // 42 "<file> is a type library. ..."
  kMsgActiveX = 7,         // 43 "<file> is a ActiveX file. ..."
  kMsgKey = 8,             // 44 "Key:"
  kMsgValue = 9,           // 45 "Value:"
  kMsgConduit = 10,        // 63 "Conduit:"
  kMsgComponents = 12,     // 59 "Uninstalling %SoftwareName% Components..."
  kMsgOk = 20,             // 0
  kMsgCancel = 21,         // 1
  kMsgClose = 23,          // 6
  kMsgYes = 24,            // 2
  kMsgYesToAll = 25,       // 4
  kMsgNo = 26,             // 3
  kMsgNoToAll = 27,        // 5
  kMsgExistentFile = 28,   // 67
  kMsgDestinationFile = 29,  // 68
};

// The whole data file as read.
struct UninstallData {
  std::string magic;
  engine::UninstallHeader header;  // messages always complete: texts an older file lacks are defaulted
  std::vector<engine::TUninstItem> log;
};

// Parses the bytes of a data file. Throws package::PackageError saying what is wrong (an
// unknown mark, a field running past the end, a count larger than the bytes can hold, a
// registry root that is not one of the three). Bytes after the last counted item are
// ignored: an install killed while adding an item leaves them.
UninstallData ParseUninstallData(std::string_view bytes);

// What the installed file's options say about it (the file entry's option bytes).
struct FileTraits {
  bool shared = false;          // option byte 0
  bool registerServer = false;  // option byte 1
  bool typeLibrary = false;     // option byte 2
  bool furtherRegistration = false;  // option byte 3
  bool font = false;            // option byte 4; the font's name is the entry's first text
};
FileTraits TraitsOf(const package::TSetupFile& file);

// Whether a log item belongs to the removal: see docs/setup-uninstall.md.
bool ComponentMatch(std::u16string_view componentsRemoved, std::u16string_view itemComponents, bool removeAll);

// The product's Add/Remove Programs key below HKEY_LOCAL_MACHINE.
std::u16string UninstallKeyName(std::u16string_view softwareName, std::u16string_view companyName);
// Whether that key exists with a "DisplayVersion" value.
bool IsProductInstalled(platform::machine::Machine& desktop, std::u16string_view softwareName,
                        std::u16string_view companyName);
// The second argument of the key's "UninstallString" (the data file); empty when missing.
std::u16string FindUninstallData(platform::machine::Machine& desktop, std::u16string_view softwareName,
                                 std::u16string_view companyName);
// Splits a command line: arguments separated by blanks, a double-quoted argument may hold
// blanks (the quotes are dropped), each trimmed.
std::vector<std::u16string> SplitArguments(std::u16string_view line);


struct UninstallCallbacks {
  // Asks whether a file may be removed: caption, question, the buttons yes, yes to all, no,
  // no to all, the heading of the existing file and the file. Unset: the prompt's default
  // button, No.
  std::function<int(const std::u16string& caption, const std::u16string& question,
                    const std::array<std::u16string, 4>& buttons, const std::u16string& heading,
                    const std::u16string& file)>
      askFileRemoval;
  // Each line added to the not-deleted list.
  std::function<void(const std::u16string& line)> notDeleted;
  // (total, done, continue): setting continue to false stops the run.
  std::function<void(std::size_t total, std::size_t done, bool& keepGoing)> progress;
  // Unregisters a Palm conduit by its creator; unset means conduits cannot be removed here.
  std::function<bool(const std::string& creator)> unregisterConduit;
  // Calls the unregistration entry of a registered server; unset: nothing to call.
  std::function<bool(const std::u16string& file)> unregisterServer;
  // Expands setup variables in a message; unset: the text as it stands.
  std::function<std::u16string(std::u16string_view text)> expand;
  // Caption of the prompt (the application title).
  std::u16string caption;
  // RemoveProduct: the device builds the data file stored, given before its first script runs
  // (its scripts' device commands test them), and nullptr once the removal is over (the
  // caller's own list comes back). Unset: the device link keeps its list.
  std::function<void(const std::vector<package::TRapiDeviceRecord>* builds)> deviceBuilds;
};

class Uninstaller {
 public:
  Uninstaller(platform::machine::Machine& desktop, unsigned codePage) : desktop_(desktop), codePage_(codePage) {}

  // Reads the data file (a Windows path of the desktop). On failure nothing is kept and
  // `error` says why; the caller shows "Invalid Uninstaller Script." for a damaged file.
  bool ReadUninstallData(std::u16string_view path, std::string& error);
  // Uses data already parsed (tests, the install engine's maintenance removal).
  void SetData(UninstallData data, std::u16string dataFile = {});

  const UninstallData& Data() const { return data_; }
  std::vector<engine::TUninstItem>& Log() { return data_.log; }

  // Removes the items selected by `componentsRemoved` ("a, b") or all of them. With
  // `pruneLog` the handled items are taken out of the log afterwards. True when all passes
  // ran to the end.
  bool RunUninstall(std::u16string_view componentsRemoved, bool removeAll, bool pruneLog,
                    const UninstallCallbacks& callbacks);

  const std::vector<std::u16string>& NotDeletedList() const { return notDeleted_; }
  // The log indexes handled, each once, as decimal text.
  const std::vector<std::u16string>& DoneList() const { return done_; }

 private:
  enum Answer { kNone, kYesToAll, kNoToAll };
  std::u16string Text(std::string_view ansi) const;
  std::u16string Message(std::size_t index) const;
  void AddLine(const std::u16string& line);
  void MarkDone(std::size_t index);
  bool Advance();
  bool DecideRemoval(const engine::TUninstItem& item, const std::u16string& path);
  void RemoveFile(const engine::TUninstItem& item, const std::u16string& path);
  bool DeleteFileItem(const std::u16string& path);
  bool IsDataFile(const std::u16string& path) const;
  bool HoldsDataFile(const std::u16string& folder) const;
  void RemoveFolder(std::size_t index, const std::u16string& path);
  bool InProductKey(const engine::TUninstItem& item) const;
  void RemoveValue(const engine::TUninstItem& item);
  void RemoveEmptyKeys(const engine::TUninstItem& item);

  platform::machine::Machine& desktop_;
  unsigned codePage_;
  UninstallData data_;
  std::u16string dataFile_;
  std::vector<std::u16string> notDeleted_;
  std::vector<std::u16string> done_;
  std::set<std::size_t> doneSet_;
  std::array<Answer, 3> answers_{};
  const UninstallCallbacks* callbacks_ = nullptr;
  std::size_t total_ = 0, progressed_ = 0;
  bool stopped_ = false;
};

// The component selection an install stored in its data file (the header's text), for a
// maintenance install (script command 59); nothing when the file cannot be read or holds none.
std::optional<std::u16string> StoredSelection(platform::machine::Machine& desktop, unsigned codePage,
                                              std::u16string_view dataFile);

// The previous installation of a maintenance install, read from its data file: its stored
// selection, its log (without `dataFile`'s own entry, which the new install writes again) and
// the removal of the components no longer selected. Nothing when the file cannot be read.
std::unique_ptr<engine::PreviousInstall> OpenPreviousInstall(platform::machine::Machine& desktop, unsigned codePage,
                                                             const std::u16string& previousDataFile,
                                                             const std::u16string& dataFile,
                                                             UninstallCallbacks callbacks);

// Removing an installed product from inside a setup (wizard command 58), without its windows.
struct ProductRemoval {
  enum Outcome {
    kNotInstalled,  // no entry, or its data file is missing: nothing done
    kInvalidData,   // the data file is damaged: nothing removed ("Invalid Uninstaller Script.")
    kStopped,       // a script of the data stopped it
    kDone,          // the removal ran; `result` holds "0", "1" or "2"
  };
  Outcome outcome = kNotInstalled;
  std::u16string result;  // "0" stopped before its end, "1" nothing listed, "2" items removed
  std::string error;      // for kInvalidData
};
// Finds the product's data through its entry, reads and checks it, runs its first script,
// removes everything it lists and runs its second script. `runScript` runs a list and tells
// whether to go on (a false result with %CanClose% "0" goes on). `started` is called once the
// data is read, with the number of items (the progress range), before the first script.
ProductRemoval RemoveProduct(platform::machine::Machine& desktop, unsigned codePage, std::u16string_view softwareName,
                             std::u16string_view companyName,
                             const std::function<bool(const package::ScriptList&)>& runScript,
                             const std::function<void(std::size_t items)>& started, const UninstallCallbacks& callbacks);

}  // namespace setup::uninstall
