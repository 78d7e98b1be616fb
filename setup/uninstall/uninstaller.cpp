/*
 * Reads the binary uninstall data an install left behind and carries out its removal log against
 * the desktop machine's files and registry. ParseUninstallData turns the bytes into a header and a
 * log of items. Uninstaller keeps that data and, in RunUninstall, walks the log in passes: files
 * and conduits, folders from the last entry back, registry values, then keys left empty. Along the
 * way it collects a not-deleted list and the handled indexes. The product's own uninstall entry
 * and the data file are held back to the very end, so a stopped run can be started again.
 * RunUninstall stores a pointer to the callbacks for the run, and AddLine, Advance and
 * DecideRemoval dereference it without a check, so they are only called from inside it.
 */
#include "setup/uninstall/uninstaller.h"

#include <algorithm>

#include "platform/fs/fs.h"
#include "platform/text/text.h"
#include "setup/engine/variables.h"
#include "setup/package/binary_reader.h"
#include "setup/package/script.h"

namespace setup::uninstall {

namespace reg = platform::registry;
namespace fs = platform::fs;
namespace text = platform::text;
using engine::TUninstItem;
using package::PackageError;

namespace {

// Prefix of each product's Add/Remove Programs key below HKEY_LOCAL_MACHINE; UninstallKeyName
// appends company and software name to it.
const std::u16string kUninstallRoot = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Holds one DWORD per shared file path, the number of installs using it; RemoveFile decrements or
// deletes it.
const std::u16string kSharedDlls = u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
// The font value is deleted from this key and from kFonts9x alike, whichever one the install
// wrote.
const std::u16string kFontsNt = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const std::u16string kFonts9x = u"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

// The texts older files do not carry, at their stored positions.
constexpr std::size_t kFirstButton = kMsgYes, kFirstHeading = kMsgExistentFile;
// Indexed by message position minus kFirstButton, so the order must match kMsgYes, kMsgYesToAll,
// kMsgNo, kMsgNoToAll.
const std::array<const char*, 4> kDefaultButtons = {"Yes", "Yes To All", "No", "No To All"};
// Indexed by message position minus kFirstHeading, matching kMsgExistentFile then
// kMsgDestinationFile.
const std::array<const char*, 2> kDefaultHeadings = {"Existent File", "Destination File"};

// Strips only blanks and tabs, from both ends; a string of blanks alone becomes empty.
std::u16string Trim(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
  while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
  return std::u16string(s.substr(b, e - b));
}

// Splits on commas and trims each name, dropping empty ones: "a, ,b," gives {"a","b"}. The loop
// runs while start <= size, so a trailing comma yields one empty piece, which is dropped.
std::vector<std::u16string> SplitComponents(std::u16string_view list) {
  std::vector<std::u16string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(u',', start);
    std::u16string name = Trim(list.substr(start, comma == std::u16string_view::npos ? std::u16string_view::npos
                                                                                       : comma - start));
    if (!name.empty()) names.push_back(std::move(name));
    if (comma == std::u16string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

std::u16string Replace(std::u16string text, std::u16string_view what, std::u16string_view with) {
  // The next search starts after the inserted text, so a replacement that itself contains `what`
  // is not replaced again and the loop always ends.
  for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// Maps the stored root byte; ParseUninstallData rejects any other value, which lets RemoveValue
// and RemoveEmptyKeys dereference the result directly.
std::optional<reg::Root> RootOf(std::uint8_t root) {
  switch (root) {
    case 0: return reg::Root::ClassesRoot;
    case 1: return reg::Root::CurrentUser;
    case 2: return reg::Root::LocalMachine;
    default: return std::nullopt;
  }
}

std::u16string ToDecimal(std::size_t n) { return text::AsciiToWide(std::to_string(n)); }

}  // namespace

// --- reading --------------------------------------------------------------------------------

UninstallData ParseUninstallData(std::string_view bytes) {
  package::MemorySource source(bytes);
  package::BinaryReader in(source);
  UninstallData data;
  in.SetContext("uninstall data mark");
  // Checked before Bytes(4) so that a too-short file gets its own message; Fail throws
  // PackageError, as the header states.
  if (bytes.size() < 4) in.Fail("the file is shorter than its mark");
  data.magic = in.Bytes(4);
  const auto version = std::find(kUninstallMagics.begin(), kUninstallMagics.end(), data.magic);
  if (version == kUninstallMagics.end()) in.Fail("not an uninstall data file (unknown mark)");
  // Index of the mark in kUninstallMagics: "eUNS" gives 0, "fUNS" 1, later marks 2 and 3; it
  // selects how many messages were stored.
  const std::size_t age = static_cast<std::size_t>(version - kUninstallMagics.begin());

  auto& h = data.header;
  in.SetContext("uninstall data names");
  h.softwareName = in.String();
  h.description = in.String();
  h.companyName = in.String();
  h.flag6 = in.U8();
  h.flag4 = in.U8();
  in.SetContext("uninstall data font");
  h.font = package::ReadFontBlock(in);

  // The first version kept no button texts, the first two no file headings: both come last.
  in.SetContext("uninstall data messages");
  const std::size_t messageCount = engine::UninstallMessageNumbers().size();
  // Age 0 stores messages below kMsgYes (24 texts), age 1 those below kMsgExistentFile (28), later
  // ages all. For age 0, i = 24 takes kDefaultButtons[0] and i = 28 takes kDefaultHeadings[0].
  const std::size_t stored = age == 0 ? kFirstButton : age == 1 ? kFirstHeading : messageCount;
  for (std::size_t i = 0; i < messageCount; ++i) {
    if (i < stored) {
      h.messages.push_back(in.String());
    } else if (i < kFirstHeading) {
      h.messages.emplace_back(kDefaultButtons[i - kFirstButton]);
    } else {
      h.messages.emplace_back(kDefaultHeadings[i - kFirstHeading]);
    }
  }
  h.text = in.String();
  in.SetContext("uninstall data scripts");
  h.beforeScript = package::ReadScriptList(in);
  h.afterScript = package::ReadScriptList(in);
  in.SetContext("uninstall data paths");
  h.setupPath = in.String();
  h.iconPath = in.String();
  h.furtherPath = in.String();
  in.SetContext("uninstall data device builds");
  h.deviceBuilds = package::ReadDeviceBuilds(in);
  in.SetContext("uninstall data variables");
  const std::uint32_t variables = in.U32();
  // Rejects a count the remaining bytes cannot hold before looping, so a damaged count fails at
  // once instead of reading string after string.
  in.CheckCount(variables, 1, "variable");
  for (std::uint32_t i = 0; i < variables; ++i) h.variables.push_back(in.String());

  in.SetContext("uninstall log");
  const std::uint32_t count = in.U32();
  // Guards the reserve below as well, so a corrupt count cannot ask for a huge allocation.
  in.CheckCount(count, 1, "log item");
  data.log.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    in.SetContext("uninstall log item " + std::to_string(i));
    TUninstItem item;
    item.kind = in.U8();
    switch (item.kind) {
      case TUninstItem::kFile:
      case TUninstItem::kSharedFile:
        item.path = in.String();
        item.file = package::ReadSetupFile(in);
        break;
      case TUninstItem::kCreatedFile:
      case TUninstItem::kPath:
      case TUninstItem::kDirectory:
      case TUninstItem::kText: item.path = in.String(); break;
      case TUninstItem::kRegistryValue:
        item.reg = package::ReadRegChange(in);
        // Validated here so every registry item kept in the log has one of the three known roots.
        if (!RootOf(item.reg.root)) in.Fail("registry root " + std::to_string(item.reg.root) + " is not 0, 1 or 2");
        break;
      // Other kinds read nothing beyond their kind byte and are still kept in the log;
      // RunUninstall passes them over.
      default: break;
    }
    data.log.push_back(std::move(item));
  }
  return data;
}

// Each trait is one option byte being nonzero, in the order FileTraits lists.
FileTraits TraitsOf(const package::TSetupFile& file) {
  FileTraits t;
  t.shared = file.optionBytes[0] != 0;
  t.registerServer = file.optionBytes[1] != 0;
  t.typeLibrary = file.optionBytes[2] != 0;
  t.furtherRegistration = file.optionBytes[3] != 0;
  t.font = file.optionBytes[4] != 0;
  return t;
}

bool ComponentMatch(std::u16string_view componentsRemoved, std::u16string_view itemComponents, bool removeAll) {
  // Removing everything takes every item, whatever component it names.
  if (removeAll) return true;
  // Only the item's first listed component counts: with item "Docs, Help", removing "help" gives
  // false, while removing " DOCS " gives true, because names are trimmed and compared
  // case-insensitively.
  const auto names = SplitComponents(itemComponents);
  // An item naming no component, or an empty removal list, never matches a partial removal.
  if (names.empty()) return false;
  const auto removed = SplitComponents(componentsRemoved);
  if (removed.empty()) return false;
  // The item's first component decides.
  return std::any_of(removed.begin(), removed.end(),
                     [&](const std::u16string& r) { return text::EqualsIgnoreCase(r, names.front()); });
}

// --- the product's entry --------------------------------------------------------------------

std::u16string UninstallKeyName(std::u16string_view softwareName, std::u16string_view companyName) {
  // Company, a space, then the software name: company "C" and software "S" give "...\Uninstall\C
  // S". An empty company still leaves the leading space.
  return kUninstallRoot + std::u16string(companyName) + u" " + std::u16string(softwareName);
}

bool IsProductInstalled(platform::machine::Machine& desktop, std::u16string_view softwareName,
                        std::u16string_view companyName) {
  // Only the DisplayVersion value under HKEY_LOCAL_MACHINE is tested; the key existing without it
  // counts as not installed.
  return desktop.Registry()
      .QueryValue(reg::Root::LocalMachine, UninstallKeyName(softwareName, companyName), u"DisplayVersion")
      .has_value();
}

std::vector<std::u16string> SplitArguments(std::u16string_view line) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == u' ') ++i;
    if (i >= line.size()) break;
    std::u16string arg;
    // A quoted argument runs to the next quote; with none, it takes the rest of the line. Its
    // quotes are dropped, then blanks at its ends are trimmed.
    if (line[i] == u'"') {
      std::size_t close = line.find(u'"', i + 1);
      arg = line.substr(i + 1, close == std::u16string_view::npos ? std::u16string_view::npos : close - i - 1);
      i = close == std::u16string_view::npos ? line.size() : close + 1;
    } else {
      // An unquoted argument ends at the next blank, so a quote in its middle stays part of it.
      std::size_t blank = line.find(u' ', i);
      arg = line.substr(i, blank == std::u16string_view::npos ? std::u16string_view::npos : blank - i);
      i = blank == std::u16string_view::npos ? line.size() : blank;
    }
    args.push_back(Trim(arg));
  }
  return args;
}

std::u16string FindUninstallData(platform::machine::Machine& desktop, std::u16string_view softwareName,
                                 std::u16string_view companyName) {
  auto value = desktop.Registry().QueryValue(reg::Root::LocalMachine, UninstallKeyName(softwareName, companyName),
                                             u"UninstallString");
  if (!value) return {};
  // The stored value is turned into text with the desktop's ANSI code page; a value
  // RegistryValueText cannot read counts as missing.
  auto line = engine::RegistryValueText(*value, desktop.AnsiCodePage());
  if (!line) return {};
  auto args = SplitArguments(*line);
  return args.size() >= 2 ? args[1] : std::u16string();
}

// --- the executor ---------------------------------------------------------------------------

bool Uninstaller::ReadUninstallData(std::u16string_view path, std::string& error) {
  // Opened for reading only, sharing reads, and it must already exist.
  auto file = desktop_.Files().Open(path, fs::GENERIC_READ, fs::FILE_SHARE_READ, fs::OPEN_EXISTING);
  if (!file) {
    error = "the uninstall data file cannot be opened";
    return false;
  }
  auto size = file->Size();
  if (!size) {
    error = "the uninstall data file cannot be read";
    return false;
  }
  std::string bytes(static_cast<std::size_t>(*size), '\0');
  std::size_t got = 0;
  // Reads until the expected size, a failed read or a zero-length read; a short read keeps what
  // arrived, and the parser then reports any field cut off.
  while (got < bytes.size()) {
    auto n = file->Read(bytes.data() + got, bytes.size() - got);
    if (!n || *n == 0) break;
    got += *n;
  }
  bytes.resize(got);
  try {
    // SetData runs only after a successful parse, so on failure the data held before stays as it
    // was.
    SetData(ParseUninstallData(bytes), std::u16string(path));
  } catch (const PackageError& e) {
    error = e.what();
    return false;
  }
  return true;
}

void Uninstaller::SetData(UninstallData data, std::u16string dataFile) {
  data_ = std::move(data);
  dataFile_ = std::move(dataFile);
}

std::u16string Uninstaller::Text(std::string_view ansi) const { return text::AnsiToWide(ansi, codePage_); }

std::u16string Uninstaller::Message(std::size_t index) const {
  const auto& messages = data_.header.messages;
  // An index beyond the stored messages gives an empty text, which expand then receives like any
  // other.
  std::u16string m = index < messages.size() ? Text(messages[index]) : std::u16string();
  return callbacks_ && callbacks_->expand ? callbacks_->expand(m) : m;
}

void Uninstaller::AddLine(const std::u16string& line) {
  notDeleted_.push_back(line);
  // Dereferences callbacks_ unchecked, so this is only reached while RunUninstall has set it.
  if (callbacks_->notDeleted) callbacks_->notDeleted(line);
}

void Uninstaller::MarkDone(std::size_t index) {
  // The set keeps each index once; done_ keeps the order of first handling, so index 7 marked
  // twice yields a single "7".
  if (doneSet_.insert(index).second) done_.push_back(ToDecimal(index));
}

bool Uninstaller::Advance() {
  // Counts one log item and reports it; the callback can clear keepGoing, which stops the current
  // pass.
  ++progressed_;
  bool keepGoing = true;
  if (callbacks_->progress) callbacks_->progress(total_, progressed_, keepGoing);
  if (!keepGoing) stopped_ = true;
  return keepGoing;
}

// Whether a log path names the data file being carried out: that one goes last.
bool Uninstaller::IsDataFile(const std::u16string& path) const {
  // With no data file recorded (SetData without one), no log path matches it.
  if (dataFile_.empty()) return false;
  auto a = desktop_.Files().Resolve(path);
  auto b = desktop_.Files().Resolve(dataFile_);
  // Compares what Resolve makes of both paths, so two spellings of one file match; a path that
  // does not resolve never matches.
  return a && b && *a == *b;
}

bool Uninstaller::InProductKey(const TUninstItem& item) const {
  // Root byte 2 is HKEY_LOCAL_MACHINE (see RootOf), the only root the product key lives under.
  if (item.reg.root != 2) return false;
  const std::u16string key = UninstallKeyName(Text(data_.header.softwareName), Text(data_.header.companyName));
  std::u16string itemKey = Text(item.reg.key);
  while (!itemKey.empty() && itemKey.front() == u'\\') itemKey.erase(0, 1);
  while (!itemKey.empty() && itemKey.back() == u'\\') itemKey.pop_back();
  // Leading and trailing backslashes are stripped first, so "\\Software\\...\\C S\\" matches;
  // subkeys of the product key do not.
  return text::EqualsIgnoreCase(itemKey, key);
}

bool Uninstaller::DeleteFileItem(const std::u16string& path) {
  auto& files = desktop_.Files();
  // Resolve failing means the path lies outside the desktop machine, so it is only listed.
  if (!files.Resolve(path)) {  // outside the desktop machine: never touched
    AddLine(path);
    return false;
  }
  // A missing file counts as removed without being listed, so running again after a stop stays
  // quiet.
  if (!files.FileExists(path)) return true;  // already gone (a run that was interrupted)
  (void)files.SetAttributes(path, fs::FILE_ATTRIBUTE_NORMAL);
  (void)files.DeleteFile(path);
  // Success is judged by the path still existing afterwards, not by DeleteFile's result.
  if (files.Exists(path)) {
    AddLine(path);
    return false;
  }
  return true;
}

// Asks (or remembers) whether a file of a prompting category may go. True: remove it.
bool Uninstaller::DecideRemoval(const TUninstItem& item, const std::u16string& path) {
  // Shared outranks server registration, which outranks type library or further registration; each
  // gets its own remembered answer in answers_.
  const FileTraits t = TraitsOf(item.file);
  int category = -1;
  std::size_t question = 0;
  if (t.shared) {
    category = 0;
    question = kMsgSharedFile;
  } else if (t.registerServer) {
    category = 1;
    question = kMsgActiveX;
  } else if (t.typeLibrary || t.furtherRegistration) {
    category = 2;
    question = kMsgTypeLibrary;
  }
  // Files with none of these traits go without asking.
  if (category < 0) return true;
  Answer& memory = answers_[static_cast<std::size_t>(category)];
  // After "Yes To All" on a shared file, later shared files go unasked, yet an ActiveX file is
  // still asked about, since its category differs.
  if (memory == kYesToAll) return true;
  if (memory == kNoToAll) return false;
  const std::array<std::u16string, 4> buttons = {Message(kMsgYes), Message(kMsgYesToAll), Message(kMsgNo),
                                                 Message(kMsgNoToAll)};
  const std::u16string ask = Replace(Message(question), u"<file>", path);
  // With no prompt callback the answer is No, so such files stay in place.
  const int answer = callbacks_->askFileRemoval
                         ? callbacks_->askFileRemoval(callbacks_->caption, ask, buttons, Message(kMsgExistentFile), path)
                         : kAnswerNo;
  switch (answer) {
    case kAnswerNo: return false;
    case kAnswerNoToAll: memory = kNoToAll; return false;
    case kAnswerYesToAll: memory = kYesToAll; return true;
    // Any answer other than the three No/Yes To All codes removes the file.
    default: return true;  // yes, or the window closed
  }
}

void Uninstaller::RemoveFile(const TUninstItem& item, const std::u16string& path) {
  const FileTraits t = TraitsOf(item.file);
  auto& registry = desktop_.Registry();
  // Shared counts are kept only on Windows major version 4 and later; earlier versions skip this
  // block.
  if (t.shared && desktop_.WindowsVersion().major >= 4) {
    // One user fewer; the count goes when no user is left.
    if (auto count = registry.QueryValue(reg::Root::LocalMachine, kSharedDlls, path)) {
      auto n = reg::DataAsDword(*count);
      // A count of 3 becomes 2; a count of 1, zero or a value that is not a DWORD deletes the
      // value.
      if (n && *n > 1) {
        registry.SetValue(reg::Root::LocalMachine, kSharedDlls, reg::Dword(count->name, *n - 1));
      } else {
        registry.DeleteValue(reg::Root::LocalMachine, kSharedDlls, path);
      }
    }
  }
  // The unregistration result is ignored; the file is deleted either way.
  if (t.registerServer && callbacks_->unregisterServer) (void)callbacks_->unregisterServer(path);
  // The font's registry value is named by the entry's first text; without it no font value is
  // touched.
  if (t.font && !item.file.text1.empty()) {
    const std::u16string name = Text(item.file.text1);
    registry.DeleteValue(reg::Root::LocalMachine, kFontsNt, name);
    registry.DeleteValue(reg::Root::LocalMachine, kFonts9x, name);
  }
  DeleteFileItem(path);
}

void Uninstaller::RemoveValue(const TUninstItem& item) {
  const reg::Root root = *RootOf(item.reg.root);
  auto& registry = desktop_.Registry();
  const std::u16string key = Text(item.reg.key);
  const std::u16string name = Text(item.reg.valueName);
  // An absent key or value counts as already removed and is not listed.
  if (!registry.KeyExists(root, key) || !registry.QueryValue(root, key, name)) return;
  bool deleted = false;
  try {
    // A hive error is swallowed; whether the value still exists decides what is listed.
    deleted = registry.DeleteValue(root, key, name);
  } catch (const reg::HiveError&) {
  }
  // The line shows the key and value labels from the messages, the root name and the key path.
  if (!deleted && registry.QueryValue(root, key, name)) {
    AddLine(Message(kMsgKey) + u" " + reg::RootName(root) + u"\\" + key + u"    " + Message(kMsgValue) + u" " + name);
  }
}

// Only an empty folder is removed: one still holding files the log does not name stays.
void Uninstaller::RemoveFolder(std::size_t index, const std::u16string& path) {
  auto& files = desktop_.Files();
  if (!files.DirectoryExists(path)) return;
  // FindFirst finding nothing in "path\\*" is taken as empty; only then is the item marked done
  // and removal tried.
  if (!files.FindFirst(path + u"\\*")) {
    MarkDone(index);
    (void)files.RemoveDirectory(path);
  }
  // A folder still present afterwards, empty or not, is listed with a trailing backslash.
  if (files.DirectoryExists(path)) AddLine(path + u"\\");
}

bool Uninstaller::HoldsDataFile(const std::u16string& folder) const {
  auto a = desktop_.Files().Resolve(folder);
  auto b = desktop_.Files().Resolve(dataFile_);
  if (!a || !b) return false;
  auto rel = b->lexically_relative(*a);
  return !rel.empty() && *rel.begin() != "..";
}

// The key and each of its parents, deepest first, go while they hold nothing.
void Uninstaller::RemoveEmptyKeys(const TUninstItem& item) {
  const reg::Root root = *RootOf(item.reg.root);
  auto& registry = desktop_.Registry();
  std::u16string key = Text(item.reg.key);
  while (!key.empty() && key.front() == u'\\') key.erase(0, 1);
  std::vector<std::u16string> chain;
  // Collects every parent prefix: "A\\B\\C" gives "A" and "A\\B"; a backslash at position 0 adds
  // nothing.
  for (std::size_t at = key.find(u'\\'); at != std::u16string::npos; at = key.find(u'\\', at + 1)) {
    if (at > 0) chain.push_back(key.substr(0, at));
  }
  // The full key joins unless it ends in a backslash, in which case the loop above already added
  // it without that backslash.
  if (!key.empty() && key.back() != u'\\') chain.push_back(key);
  // Sorted, a parent comes before any key extending it, so the reverse walk visits "A\\B\\C",
  // "A\\B", "A": children go before their parents.
  std::sort(chain.begin(), chain.end());
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto subkeys = registry.Subkeys(root, *it);
    auto values = registry.Values(root, *it);
    // A key whose subkeys or values cannot be listed, or that holds any, is kept unlisted.
    if (!subkeys || !values || !subkeys->empty() || !values->empty()) continue;
    bool deleted = false;
    try {
      deleted = registry.DeleteKey(root, *it);
    } catch (const reg::HiveError&) {
    }
    // Listed only if the delete failed and the key still exists.
    if (!deleted && registry.KeyExists(root, *it)) {
      AddLine(Message(kMsgKey) + u" " + reg::RootName(root) + u"\\" + *it);
    }
  }
}

bool Uninstaller::RunUninstall(std::u16string_view componentsRemoved, bool removeAll, bool pruneLog,
                               const UninstallCallbacks& callbacks) {
  // The callbacks are used by pointer for the whole run, so they must outlive this call.
  callbacks_ = &callbacks;
  notDeleted_.clear();
  done_.clear();
  doneSet_.clear();
  // Remembered Yes/No To All answers last a single run.
  answers_ = {};
  stopped_ = false;
  auto& log = data_.log;
  // An empty log reports no progress and returns false; RemoveProduct relies on checking emptiness
  // itself.
  if (log.empty()) return false;
  // Progress counts one step per file, conduit, folder and registry item; kPath and unknown kinds
  // add none, so the closing report sends the full total.
  total_ = log.size();
  progressed_ = 0;
  auto report = [&](std::size_t done) {
    bool keepGoing = true;
    if (callbacks.progress) callbacks.progress(total_, done, keepGoing);
    return keepGoing;
  };
  // The caller can stop the run before anything is removed.
  if (!report(0)) return false;
  auto& files = desktop_.Files();

  // What lets the removal be run again: the data file and the product's entry go last.
  std::vector<std::size_t> deferredValues, deferredFolders;
  bool deferDataFile = false;

  // A component removal leaves the folders that were empty before it alone: they belong to
  // what stays installed (an empty data folder of the package), not to what goes.
  std::set<std::size_t> emptyBefore;
  // Only a partial removal needs this snapshot; a full removal empties every folder it can.
  if (!removeAll) {
    for (std::size_t i = 0; i < log.size(); ++i) {
      const std::u16string path = Text(log[i].path);
      if (log[i].kind == TUninstItem::kDirectory && files.Resolve(path) && files.DirectoryExists(path) &&
          !files.FindFirst(path + u"\\*")) {
        emptyBefore.insert(i);
      }
    }
  }

  // Pass 1: files and conduits.
  for (std::size_t i = 0; i < log.size(); ++i) {
    const TUninstItem& item = log[i];
    const std::u16string path = Text(item.path);
    switch (item.kind) {
      case TUninstItem::kCreatedFile:
        // Created files carry no component, so only a full removal deletes them; they are marked
        // done even when deferred.
        if (removeAll) {
          MarkDone(i);
          if (IsDataFile(path)) {
            deferDataFile = true;
          } else {
            DeleteFileItem(path);
          }
        }
        break;
      case TUninstItem::kText:
        // A conduit names no component: it goes only with the whole product.
        if (!removeAll) break;
        // The creator handed over is the stored ANSI text, while the listed line uses the
        // converted path.
        if (!callbacks.unregisterConduit || !callbacks.unregisterConduit(item.path)) {
          AddLine(Message(kMsgConduit) + u" " + path);
        }
        break;
      case TUninstItem::kFile:
      case TUninstItem::kSharedFile:
        // The file's third text holds its component list, matched by its first name only.
        if (ComponentMatch(componentsRemoved, Text(item.file.texts[2]), removeAll)) {
          // Marked done before the question, so an item the user keeps is still dropped from a
          // pruned log.
          MarkDone(i);
          // Nothing to ask about a file that is gone already.
          if (!files.Resolve(path)) {
            AddLine(path);  // outside the desktop machine: never touched
          } else if (files.FileExists(path) && DecideRemoval(item, path)) {
            RemoveFile(item, path);
          }
        }
        break;
      // continue skips Advance, so items not handled in this pass are not counted here.
      default: continue;
    }
    if (!Advance()) return false;
  }

  // Pass 2: folders, last first, so inner ones go before the folders holding them.
  for (std::size_t i = log.size(); i-- > 0;) {
    const TUninstItem& item = log[i];
    if (item.kind != TUninstItem::kDirectory) continue;
    const std::u16string path = Text(item.path);
    if (!files.Resolve(path)) {
      AddLine(path + u"\\");  // outside the desktop machine: never touched
    } else if (deferDataFile && HoldsDataFile(path)) {
      deferredFolders.push_back(i);  // goes after the data file
    } else if (!removeAll) {
      // A component removal takes the folders it emptied; one still holding files is in
      // use by what stays installed, which is no failure.
      if (!emptyBefore.count(i) && files.DirectoryExists(path) && !files.FindFirst(path + u"\\*")) RemoveFolder(i, path);
    } else {
      RemoveFolder(i, path);
    }
    if (!Advance()) return false;
  }

  // Pass 3: registry values.
  std::vector<std::size_t> values;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const TUninstItem& item = log[i];
    if (item.kind != TUninstItem::kRegistryValue) continue;
    // A registry value's component list is its third text, matched like files.
    if (ComponentMatch(componentsRemoved, Text(item.reg.texts[2]), removeAll)) {
      MarkDone(i);
      // Values in the product's uninstall key stay until the very end of a full removal, so the
      // entry can restart it.
      if (removeAll && InProductKey(item)) {
        deferredValues.push_back(i);
      } else {
        RemoveValue(item);
        // Only values removed here feed the empty-key pass; deferred ones get their own after.
        values.push_back(i);
      }
    }
    if (!Advance()) return false;
  }

  // Pass 4: keys left empty, bottom-up.
  for (std::size_t i : values) RemoveEmptyKeys(log[i]);

  // Last: the product's Add/Remove Programs entry, then the data file itself. Until then an
  // interrupted removal can be started again from the same entry.
  for (std::size_t i : deferredValues) RemoveValue(log[i]);
  // The product key's parents go too once empty, following the value removal just above.
  for (std::size_t i : deferredValues) RemoveEmptyKeys(log[i]);
  // The data file goes after the entry, so an interrupted run still finds its data through that
  // entry.
  if (deferDataFile) DeleteFileItem(dataFile_);
  // Folders holding the data file can only empty once it is gone.
  for (std::size_t i : deferredFolders) RemoveFolder(i, Text(log[i].path));

  if (pruneLog) {
    // doneSet_ is ordered, so erasing from the highest index down keeps the lower indexes valid:
    // handled {2, 5} erases 5, then 2.
    std::vector<std::size_t> handled(doneSet_.begin(), doneSet_.end());
    for (auto it = handled.rbegin(); it != handled.rend(); ++it) log.erase(log.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  // The final report shows completion; a stop request returned here is ignored.
  report(total_);
  return true;
}

namespace {

class MaintenanceRemoval : public engine::PreviousInstall {
 public:
  MaintenanceRemoval(platform::machine::Machine& desktop, unsigned codePage, UninstallCallbacks callbacks)
      : uninstaller_(desktop, codePage), codePage_(codePage), callbacks_(std::move(callbacks)) {}
  // Both are required to succeed; on failure `error` holds the reason and the log is not filtered.
  bool Read(const std::u16string& previousDataFile, const std::u16string& dataFile, std::string& error) {
    if (!uninstaller_.ReadUninstallData(previousDataFile, error)) return false;
    auto& log = uninstaller_.Log();
    // Drops created-file entries naming the new install's data file, compared case-insensitively
    // after converting from the code page.
    log.erase(std::remove_if(log.begin(), log.end(),
                             [&](const TUninstItem& item) {
                               return item.kind == TUninstItem::kCreatedFile &&
                                      platform::text::EqualsIgnoreCase(
                                          platform::text::AnsiToWide(item.path, codePage_), dataFile);
                             }),
              log.end());
    return true;
  }
  std::u16string Selection() const override {
    return platform::text::AnsiToWide(uninstaller_.Data().header.text, codePage_);
  }
  std::vector<TUninstItem>& Log() override { return uninstaller_.Log(); }
  // Removes the components no longer selected, without prompting beyond the stored callbacks.
  bool RemoveComponents(const std::u16string& components, engine::InstallProgress& progress,
                        const std::function<void(const std::u16string& line)>& notDeleted) override {
    // An empty log counts as success here, whereas RunUninstall would return false.
    if (uninstaller_.Log().empty()) return true;
    UninstallCallbacks callbacks = callbacks_;
    // Progress only pumps events and never clears keepGoing, so this removal runs to its end.
    callbacks.progress = [&progress](std::size_t, std::size_t, bool&) { progress.ProcessEvents(); };
    callbacks.notDeleted = notDeleted;
    // Partial removal with pruning: handled items leave the log that Log() exposes.
    return uninstaller_.RunUninstall(components, false, true, callbacks);
  }

 private:
  Uninstaller uninstaller_;
  unsigned codePage_;
  UninstallCallbacks callbacks_;
};

}  // namespace

std::unique_ptr<engine::PreviousInstall> OpenPreviousInstall(platform::machine::Machine& desktop, unsigned codePage,
                                                             const std::u16string& previousDataFile,
                                                             const std::u16string& dataFile,
                                                             UninstallCallbacks callbacks) {
  auto previous = std::make_unique<MaintenanceRemoval>(desktop, codePage, std::move(callbacks));
  std::string error;
  // The reason for a failed read is discarded; the caller only sees nullptr.
  if (!previous->Read(previousDataFile, dataFile, error)) return nullptr;
  return previous;
}

std::optional<std::u16string> StoredSelection(platform::machine::Machine& desktop, unsigned codePage,
                                              std::u16string_view dataFile) {
  Uninstaller reader(desktop, codePage);
  std::string error;
  // A readable file holding no selection text gives nullopt, the same as an unreadable one.
  if (!reader.ReadUninstallData(dataFile, error) || reader.Data().header.text.empty()) return std::nullopt;
  return text::AnsiToWide(reader.Data().header.text, codePage);
}

// --- removal from inside a setup -----------------------------------------------------------

ProductRemoval RemoveProduct(platform::machine::Machine& desktop, unsigned codePage, std::u16string_view softwareName,
                             std::u16string_view companyName,
                             const std::function<bool(const package::ScriptList&)>& runScript,
                             const std::function<void(std::size_t items)>& started, const UninstallCallbacks& callbacks) {
  ProductRemoval r;
  // Both early returns leave the outcome at kNotInstalled with an empty result.
  if (!IsProductInstalled(desktop, softwareName, companyName)) return r;
  const std::u16string dataFile = FindUninstallData(desktop, softwareName, companyName);
  if (dataFile.empty() || !desktop.Files().FileExists(dataFile)) return r;
  // Read and checked before its scripts run or anything is removed.
  Uninstaller uninstaller(desktop, codePage);
  if (!uninstaller.ReadUninstallData(dataFile, r.error)) {
    r.outcome = ProductRemoval::kInvalidData;
    return r;
  }
  // Called before any script runs, with the log size as the progress range.
  if (started) started(uninstaller.Data().log.size());
  // The stored device builds hold while the data's scripts run; the caller's come back after.
  struct DeviceBuilds {
    const UninstallCallbacks& callbacks;
    // Runs on every return after this point and when an exception unwinds, so the caller's builds
    // always come back.
    ~DeviceBuilds() {
      if (callbacks.deviceBuilds) callbacks.deviceBuilds(nullptr);
    }
  } deviceBuilds{callbacks};
  if (callbacks.deviceBuilds) callbacks.deviceBuilds(&uninstaller.Data().header.deviceBuilds);
  // Set before the first script, so either script stopping leaves kStopped.
  r.outcome = ProductRemoval::kStopped;
  if (runScript && !runScript(uninstaller.Data().header.beforeScript)) return r;
  const bool listed = !uninstaller.Data().log.empty();
  // An empty log has nothing to remove: that is a removal run to its end.
  const bool ran = !listed || uninstaller.RunUninstall(u"", true, false, callbacks);
  // "0" if stopped before its end, "2" if items were listed, "1" if none.
  r.result = !ran ? u"0" : listed ? u"2" : u"1";
  // The second script runs even when the removal was stopped; its result alone decides kStopped or
  // kDone.
  if (runScript && !runScript(uninstaller.Data().header.afterScript)) return r;
  r.outcome = ProductRemoval::kDone;
  return r;
}

}  // namespace setup::uninstall
