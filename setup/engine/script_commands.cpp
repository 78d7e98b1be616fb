// The script's commands on the desktop: message boxes, the script file, the registry, DLL
// calls, programs, files and folders, shortcuts, HTTP, variables and lists.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/fs/peversion.h"
#include "platform/programs/programs.h"
#include "platform/shelllink/shelllink.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/engine/interpreter.h"

namespace setup::engine {

namespace fs = platform::fs;
namespace reg = platform::registry;
namespace text = platform::text;
namespace ui = platform::ui;
using package::ScriptCommand;

namespace {

// Yes/no results of several commands are stored as these texts.
const char16_t* const kYes = u"1";
const char16_t* const kNo = u"0";

std::u16string Decimal(std::int64_t v) { return text::AsciiToWide(std::to_string(v)); }

// Only one separator is removed: "C:\dir\\" keeps one backslash.
std::u16string WithoutTrailingBackslash(std::u16string s) {
  if (!s.empty() && s.back() == u'\\') s.pop_back();
  return s;
}

// Paths as the script's FILE INFO splits them: the name after the last "\" or ":".
std::size_t NameStart(std::u16string_view path) {
  // "C:file.txt" gives 2, and a path with neither "\" nor ":" gives 0.
  std::size_t at = path.find_last_of(u"\\:");
  return at == std::u16string_view::npos ? 0 : at + 1;
}

std::u16string DrivePart(std::u16string_view path) {
  // "C:\x" gives "C:". "\\srv\share\dir" gives "\\srv\share". "\\srv" gives the whole path. A
  // relative path gives empty text.
  if (path.size() >= 2 && path[1] == u':') return std::u16string(path.substr(0, 2));
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {  // \\server\share
    std::size_t server = path.find(u'\\', 2);
    if (server == std::u16string_view::npos) return std::u16string(path);
    std::size_t share = path.find(u'\\', server + 1);
    // When no backslash follows the share, substr up to npos keeps the rest, so "\\srv\share"
    // comes back whole.
    return std::u16string(path.substr(0, share));
  }
  return {};
}

std::u16string ExtensionPart(std::u16string_view path) {
  std::size_t dot = path.find_last_of(u'.');
  // A dot before the start of the name belongs to a folder: "C:\a.b\file" has no extension, and
  // "C:\a.txt" gives ".txt".
  if (dot == std::u16string_view::npos || dot < NameStart(path)) return {};
  return std::u16string(path.substr(dot));
}

// Lists: items separated by ", ".
std::vector<std::u16string> ListItems(std::u16string_view list) {
  std::vector<std::u16string> items;
  if (list.empty()) return items;
  std::size_t start = 0;
  while (true) {
    // The separator needs its blank: "a,b" is one item. "a, " gives "a" and an empty last item.
    // Empty text gives no items, so LIST COUNT of it is 0.
    std::size_t sep = list.find(u", ", start);
    items.emplace_back(list.substr(start, sep == std::u16string_view::npos ? std::u16string_view::npos : sep - start));
    if (sep == std::u16string_view::npos) break;
    start = sep + 2;
  }
  return items;
}

std::u16string JoinList(const std::vector<std::u16string>& items) {
  std::u16string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += u", ";
    out += items[i];
  }
  return out;
}

bool ListHas(const std::vector<std::u16string>& items, std::u16string_view item) {
  // Items are compared without regard to case, so "Foo" matches "FOO".
  return std::any_of(items.begin(), items.end(), [&](const auto& i) { return text::EqualsIgnoreCase(i, item); });
}

// The arguments of an uninstall command line: separated by blanks, double quotes grouping.
std::vector<std::u16string> CommandArguments(std::u16string_view line) {
  std::vector<std::u16string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == u' ') ++i;
    if (i >= line.size()) break;
    std::u16string argument;
    if (line[i] == u'"') {
      std::size_t close = line.find(u'"', i + 1);
      std::size_t end = close == std::u16string_view::npos ? line.size() : close;
      argument = line.substr(i + 1, end - i - 1);
      i = close == std::u16string_view::npos ? line.size() : close + 1;
    } else {
      std::size_t end = line.find(u' ', i);
      if (end == std::u16string_view::npos) end = line.size();
      argument = line.substr(i, end - i);
      i = end;
    }
    while (!argument.empty() && argument.front() == u' ') argument.erase(argument.begin());
    while (!argument.empty() && argument.back() == u' ') argument.pop_back();
    // Blanks inside the quotes at either end are trimmed too, and an empty pair of quotes still
    // adds an empty argument.
    out.push_back(argument);
  }
  return out;
}

constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// This cap keeps a large width from building a huge text.
constexpr std::size_t kMaxPadWidth = 65536;  // PAD never builds more than this

}  // namespace

// Dispatches one command by its operation code. Handlers read expanded arguments through Arg and
// store results in the command's variable through SetVar. Codes 61–88, 108 and 109 go to the
// device, and any other code not listed goes to the wizard.
void ScriptInterpreter::Command(const ScriptCommand& c) {
  auto& files = desktop_.Files();
  switch (c.op) {
    case 1: Message(c); break;
    case 2: Question(c); break;
    case 4: (void)platform::shell::OpenWithHandler(files, Arg(c, 1)); break;
    case 5: FileOpen(c); break;
    case 6: FileWrite(c, false); break;
    case 7: FileWrite(c, true); break;
    case 8: FileRead(c); break;
    case 9: FileReadLine(c); break;
    case 10: scriptFile_.reset(); break;
    case 11: RegistryRead(c); break;
    case 12: RegistryWrite(c); break;
    case 13: RegistryDelete(c); break;
    case 24: CallDll(c); break;
    case 26: RunProgram(c); break;
    // The outcome is discarded; the script sees no error code for failed deletes, copies or folder
    // changes.
    case 27: (void)files.DeleteFile(Arg(c, 1)); break;
    case 28: (void)files.CopyFile(Arg(c, 1), Arg(c, 2), false); break;
    case 35: Calculate(c); break;
    case 36: FileInfo(c); break;
    case 37: FindFile(c); break;
    case 38: (void)files.CreateDirectory(WithoutTrailingBackslash(Arg(c, 1))); break;
    case 39: (void)files.RemoveDirectory(WithoutTrailingBackslash(Arg(c, 1))); break;
    case 40: CreateShortcut(c); break;
    // Builds the same folder\name.lnk path that CreateShortcut writes, so this removes a shortcut
    // made there.
    case 41: (void)files.DeleteFile(WithoutTrailingBackslash(Arg(c, 1)) + u"\\" + Arg(c, 2) + u".lnk"); break;
    case 42: {
      // The result is base plus a uniform draw in [0, range-1]; a range of 0 or less gives base
      // itself.
      const std::int32_t base = IntegerOf(Arg(c, 2)), range = IntegerOf(Arg(c, 3));
      const std::int32_t r = range > 0 ? std::uniform_int_distribution<std::int32_t>(0, range - 1)(random_) : 0;
      // The sum is taken unsigned so it wraps instead of overflowing: base 2147483647 plus 1 gives
      // -2147483648.
      SetVar(c, Decimal(static_cast<std::int32_t>(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(r))));
      break;
    }
    // Without window hooks, the answer is "0".
    case 43: SetVar(c, windows_ && windows_->Exists(Arg(c, 2), Arg(c, 3)) ? kYes : kNo); break;
    case 44:
      if (windows_) windows_->Close(Arg(c, 1), Arg(c, 2), Arg(c, 3) == u"1");
      break;
    case 52: Download(c); break;
    case 53: (void)transfer_.Post(Ansi(Arg(c, 1)), Ansi(Arg(c, 2))); break;
    case 54: {
      auto body = transfer_.GetText(Ansi(Arg(c, 2)));
      // A failed request stores empty text.
      SetVar(c, body ? FromAnsi(*body) : std::u16string());
      break;
    }
    // A third argument of "1" strips one trailing backslash from the value stored.
    case 56: SetVar(c, Arg(c, 2), Arg(c, 3) == u"1"); break;
    case 57: IsInstalled(c); break;
    case 59: ReusePreviousSelection(); break;
    case 94:
    case 95:
    case 96:
    case 97:
    case 98:
    case 106:
    case 107:
    case 112: ListCommand(c); break;
    case 110: {
      const std::int32_t ms = IntegerOf(Arg(c, 1));
      // Zero or negative waits nothing. The wait blocks this thread without pumping messages.
      if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      break;
    }
    case 111: transfer_.Abort(); break;
    default:
      if ((c.op >= 61 && c.op <= 88) || c.op == 108 || c.op == 109)
        DeviceCommand(c);
      else
        PassToWizard(c);  // wizard commands, and codes this interpreter has no meaning for
  }
}

// --- message boxes ---------------------------------------------------------------------------

namespace {
// Icon names are compared with case; an unknown name gives a box with no icon.
unsigned IconStyle(std::u16string_view icon) {
  if (icon == u"QUESTION") return ui::MB_ICONQUESTION;
  if (icon == u"INFORMATION") return ui::MB_ICONINFORMATION;
  if (icon == u"ERROR") return ui::MB_ICONERROR;
  if (icon == u"WARNING") return ui::MB_ICONWARNING;
  return 0;
}
}  // namespace

void ScriptInterpreter::Message(const ScriptCommand& c) {
  // Argument 3 picks the icon, and the button pressed is discarded.
  functions_.messageBox(Arg(c, 2), Arg(c, 1), ui::MB_OK | IconStyle(Arg(c, 3)));
}

void ScriptInterpreter::Question(const ScriptCommand& c) {
  unsigned style = ui::MB_YESNO | IconStyle(Arg(c, 4));
  // The variable's current value is read by its raw name, so a previous "NO" answer makes No the
  // default button when the question is asked again.
  if (text::EqualsIgnoreCase(variables_.Value(Raw(c.args[0])), u"NO")) style |= ui::MB_DEFBUTTON2;
  const int answer = functions_.messageBox(Arg(c, 3), Arg(c, 2), style);
  SetVar(c, answer == ui::IDYES ? u"YES" : u"NO");
}

// --- the script file -----------------------------------------------------------------------

void ScriptInterpreter::FileOpen(const ScriptCommand& c) {
  if (scriptFile_) {
    SetVar(c, u"ERROR");  // one file at a time; the open one stays open
    return;
  }
  // OPEN_ALWAYS creates a missing file. A new empty file then fails any signature check, because
  // it has fewer than 4 bytes.
  auto file = desktop_.Files().Open(Arg(c, 2), fs::GENERIC_READ | fs::GENERIC_WRITE,
                                    fs::FILE_SHARE_READ | fs::FILE_SHARE_WRITE, fs::OPEN_ALWAYS);
  if (!file) {
    SetVar(c, u"ERROR");
    return;
  }
  scriptFile_ = std::move(*file);
  const std::u16string signature = Arg(c, 3);
  // A signature of "0" skips the check. Otherwise the first 4 bytes are read, so reads start after
  // the signature.
  if (signature != u"0") {
    unsigned char bytes[4] = {};
    auto n = scriptFile_->Read(bytes, 4);
    // The bytes are read little-endian: 01 02 00 00 gives 0x0201, which matches a signature
    // argument of "513".
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    // A file shorter than 4 bytes has no signature to match.
    if (!n || *n < 4 || value != static_cast<std::uint32_t>(IntegerOf(signature))) {
      // The file stays open after MAGICERROR, so a later FILE OPEN gets ERROR until FILE CLOSE.
      SetVar(c, u"MAGICERROR");
      return;
    }
  }
  SetVar(c, u"OK");
}

void ScriptInterpreter::FileWrite(const ScriptCommand& c, bool line) {
  if (!scriptFile_) {
    SetErrorCode(u"1");
    return;
  }
  std::string bytes = Ansi(Arg(c, 1));
  if (line) bytes += "\r\n";
  // Every write seeks to the end first, so writes append whatever the read position was. The read
  // position is moved to the end as a result.
  if (!scriptFile_->Seek(0, fs::SeekOrigin::End) || !scriptFile_->Write(bytes.data(), bytes.size())) SetErrorCode(u"1");
}

void ScriptInterpreter::FileRead(const ScriptCommand& c) {
  if (!scriptFile_) {
    SetErrorCode(u"1");
    return;
  }
  // A count of zero or less reads nothing, and the variable gets "EOF".
  const std::int32_t count = IntegerOf(Arg(c, 2));
  std::string bytes;
  char buffer[65536];
  // The file is read in 64 KiB pieces until count bytes arrive or the file ends. A read error
  // keeps the bytes already read.
  while (count > 0 && bytes.size() < static_cast<std::size_t>(count)) {
    auto n = scriptFile_->Read(buffer, std::min(sizeof buffer, static_cast<std::size_t>(count) - bytes.size()));
    if (!n) {
      SetErrorCode(u"1");
      break;
    }
    if (*n == 0) break;
    bytes.append(buffer, *n);
  }
  SetVar(c, bytes.empty() ? std::u16string(u"EOF") : FromAnsi(bytes));
}

// A line ends only at CR, and an LF right after it is consumed. A bare LF stays inside the line.
void ScriptInterpreter::FileReadLine(const ScriptCommand& c) {
  if (!scriptFile_) {
    SetErrorCode(u"1");
    return;
  }
  std::string line;
  bool sawAnything = false;
  char buffer[512];
  while (true) {
    auto n = scriptFile_->Read(buffer, sizeof buffer);
    if (!n) {
      SetErrorCode(u"1");
      break;
    }
    if (*n == 0) break;
    sawAnything = true;
    // For "ab\r\ncd" the block holds 6 bytes. The CR is at 2, so the line is "ab", consumed is 4,
    // and seeking back 2 leaves "cd" for the next read.
    const char* cr = static_cast<const char*>(std::memchr(buffer, '\r', *n));
    if (!cr) {
      line.append(buffer, *n);
      continue;
    }
    const std::size_t used = static_cast<std::size_t>(cr - buffer);
    line.append(buffer, used);
    std::size_t consumed = used + 1;
    if (consumed < *n) {
      if (buffer[consumed] == '\n') ++consumed;
    } else {
      // The CR ends the piece read: look at the next byte alone.
      char next = 0;
      auto more = scriptFile_->Read(&next, 1);
      if (more && *more == 1 && next != '\n') (void)scriptFile_->Seek(-1, fs::SeekOrigin::Current);
    }
    // Put back what was read beyond the line.
    if (consumed < *n) (void)scriptFile_->Seek(-static_cast<std::int64_t>(*n - consumed), fs::SeekOrigin::Current);
    break;
  }
  // A line of just "\r\n" gives empty text, not "EOF", because bytes were seen.
  SetVar(c, sawAnything ? FromAnsi(line) : std::u16string(u"EOF"));
}

// --- the registry --------------------------------------------------------------------------

namespace {
// Only one leading and one trailing backslash are removed.
std::u16string KeyPath(std::u16string key) {
  if (!key.empty() && key.back() == u'\\') key.pop_back();
  if (!key.empty() && key.front() == u'\\') key.erase(key.begin());
  return key;
}

bool DigitsOnly(std::u16string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// Data of REGISTRY WRITE that is a 32-bit value: digits only, and small enough.
std::optional<std::uint32_t> DwordData(std::u16string_view s) {
  if (!DigitsOnly(s)) return std::nullopt;
  std::uint64_t v = 0;
  for (char16_t c : s) {
    // The check after each digit keeps v below 2^33, so long digit strings cannot overflow it.
    // "4294967295" is a DWORD; "4294967296", "-1" and "12a" are stored as strings; "007" gives 7.
    v = v * 10 + static_cast<unsigned>(c - u'0');
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}
}  // namespace

bool ScriptInterpreter::SetRoot(const std::u16string& name) {
  // Names are compared with case. registryRoot_ lasts between commands and starts as
  // HKEY_CURRENT_USER, so an unknown name reuses the root of the previous registry command.
  if (name == u"HKEY_CLASSES_ROOT")
    registryRoot_ = reg::Root::ClassesRoot;
  else if (name == u"HKEY_CURRENT_USER")
    registryRoot_ = reg::Root::CurrentUser;
  else if (name == u"HKEY_LOCAL_MACHINE")
    registryRoot_ = reg::Root::LocalMachine;
  else
    return false;  // the root last used stays
  return true;
}

void ScriptInterpreter::RegistryRead(const ScriptCommand& c) {
  SetRoot(Arg(c, 2));
  // Only string and DWORD values are read; a missing value or any other type stores argument 5
  // instead.
  auto value = desktop_.Registry().QueryValue(registryRoot_, KeyPath(Arg(c, 3)), Arg(c, 4));
  std::optional<std::u16string> result;
  if (value) {
    if (value->type == reg::REG_SZ || value->type == reg::REG_EXPAND_SZ) {
      result = RegistryValueText(*value, codePage_);
    } else if (value->type == reg::REG_DWORD) {
      if (auto number = reg::DataAsDword(*value)) result = Decimal(*number);
    }
  }
  SetVar(c, result ? *result : Arg(c, 5));
}

void ScriptInterpreter::RegistryWrite(const ScriptCommand& c) {
  SetRoot(Arg(c, 1));
  const std::u16string name = Arg(c, 3);
  const std::u16string data = Arg(c, 4);
  auto number = DwordData(data);
  desktop_.Registry().SetValue(registryRoot_, KeyPath(Arg(c, 2)),
                               number ? reg::Dword(name, *number) : reg::WideString(name, FromAnsi(Ansi(data))));
}

void ScriptInterpreter::RegistryDelete(const ScriptCommand& c) {
  SetRoot(Arg(c, 1));
  const std::u16string key = KeyPath(Arg(c, 2));
  const std::u16string name = Arg(c, 3);
  auto& registry = desktop_.Registry();
  // The key is created first, so deleting a value under a missing key leaves an empty key. An
  // empty name with no such value deletes the key itself, unless the key path is empty.
  registry.CreateKey(registryRoot_, key);
  if (registry.QueryValue(registryRoot_, key, name))
    registry.DeleteValue(registryRoot_, key, name);
  else if (name.empty() && !key.empty())
    registry.DeleteKey(registryRoot_, key);
}

bool ScriptInterpreter::ProductInstalled(const std::u16string& software, const std::u16string& company) {
  // The product is installed when HKEY_LOCAL_MACHINE has "Uninstall\<company> <software>" with a
  // DisplayVersion value.
  const std::u16string key = kUninstallKey + company + u" " + software;
  return desktop_.Registry().QueryValue(reg::Root::LocalMachine, key, u"DisplayVersion").has_value();
}

void ScriptInterpreter::IsInstalled(const ScriptCommand& c) {
  SetVar(c, ProductInstalled(Arg(c, 2), Arg(c, 3)) ? kYes : kNo);
}

// Takes the second argument of the installed product's UninstallString as its data file. If that
// file exists and storedSelection returns a selection, the selection becomes setup-type preset 2
// and %SetupType% is set to 2. Any missing step returns with nothing changed.
void ScriptInterpreter::ReusePreviousSelection() {
  const std::u16string software = Raw(package_.properties.softwareName);
  const std::u16string company = Raw(package_.properties.companyName);
  if (!ProductInstalled(software, company)) return;
  auto command = desktop_.Registry().QueryValue(reg::Root::LocalMachine, kUninstallKey + company + u" " + software,
                                                u"UninstallString");
  if (!command) return;
  auto commandText = RegistryValueText(*command, codePage_);
  if (!commandText) return;
  auto arguments = CommandArguments(*commandText);
  if (arguments.size() < 2 || !desktop_.Files().FileExists(arguments[1]) || !functions_.storedSelection) return;
  auto selection = functions_.storedSelection(arguments[1]);
  if (!selection) return;
  auto presets = variables_.SetupTypePresets();
  presets[2] = *selection;
  variables_.SetSetupTypePresets(presets);
  variables_.Set(u"%SetupType%", u"2");
  previousDataFile_ = arguments[1];
}

// --- DLLs and programs ---------------------------------------------------------------------

void ScriptInterpreter::CallDll(const ScriptCommand& c) {
  std::vector<std::u16string> folders;
  // An expansion equal to the name itself counts as unset, and the DLL search then gets no extra
  // folder.
  const std::u16string source = variables_.Expand(u"%SourceDir%");
  if (!source.empty() && source != u"%SourceDir%") folders.push_back(source);
  TDLLCall call(desktop_.Files(), folders);
  // Arguments 4 and 5 are joined into one parameter text before conversion.
  auto outcome = call.Invoke(Arg(c, 1), Ansi(Arg(c, 2)), Ansi(Arg(c, 3)), Ansi(Arg(c, 4) + Arg(c, 5)));
  if (outcome.found) {
    variables_.Set(u"%DLLResult%", FromAnsi(outcome.result));
  } else {
    variables_.Set(u"%DLLResult%", u"ERROR");
    SetErrorCode(u"2");
  }
}

void ScriptInterpreter::RunProgram(const ScriptCommand& c) {
  auto process = platform::shell::StartProgram(desktop_.Files(), Arg(c, 1), Arg(c, 2));
  if (!process) return;
  // Waiting pumps messages so the windows keep responding; otherwise the process is released and
  // the script goes on.
  if (Arg(c, 3) == u"1")
    platform::shell::WaitForProgram(*process, [this] { Pump(); });
  else
    platform::shell::ReleaseProgram(*process);
}

// --- arithmetic, files, shortcuts ----------------------------------------------------------

void ScriptInterpreter::Calculate(const ScriptCommand& c) {
  const std::int32_t left = IntegerOf(Arg(c, 2));
  const std::int32_t right = IntegerOf(Arg(c, 4));
  const std::u16string operation = Arg(c, 3);
  const auto l = static_cast<std::uint32_t>(left), r = static_cast<std::uint32_t>(right);
  // An unknown operation stores the left operand unchanged.
  std::int32_t result = left;
  // 32-bit arithmetic that wraps around instead of overflowing.
  if (text::EqualsIgnoreCase(operation, u"ADDITION")) {
    result = static_cast<std::int32_t>(l + r);
  } else if (text::EqualsIgnoreCase(operation, u"SUBTRACTION")) {
    result = static_cast<std::int32_t>(l - r);
  } else if (text::EqualsIgnoreCase(operation, u"MULTIPLICATION")) {
    result = static_cast<std::int32_t>(l * r);
  } else if (text::EqualsIgnoreCase(operation, u"DIVISION")) {
    // Division by zero gives 0. Dividing by -1 negates unsigned, so -2147483648 / -1 gives
    // -2147483648 instead of trapping.
    if (right == 0)
      result = 0;
    else if (right == -1)
      result = static_cast<std::int32_t>(0u - l);  // the one quotient that does not fit wraps
    else
      result = left / right;
  } else if (text::EqualsIgnoreCase(operation, u"REMAINDER")) {
    // Remainder by -1 is 0, which avoids the trap of -2147483648 % -1. Remainder by 0 keeps left,
    // so 7 REMAINDER 0 gives 7.
    if (right == -1)
      result = 0;
    else if (right != 0)
      result = left % right;
  }
  SetVar(c, Decimal(result));
}

void ScriptInterpreter::FileInfo(const ScriptCommand& c) {
  const std::u16string path = Arg(c, 2);
  const std::u16string what = Arg(c, 3);
  auto& files = desktop_.Files();
  // For "C:\dir\a.txt": NAME gives "a.txt", PATH gives "C:\dir", DRIVE gives "C:", EXTENSION gives
  // ".txt". Any other request leaves the variable untouched.
  if (what == u"NAME") {
    SetVar(c, path.substr(NameStart(path)));
  } else if (what == u"PATH") {
    SetVar(c, WithoutTrailingBackslash(path.substr(0, NameStart(path))));
  } else if (what == u"DRIVE") {
    SetVar(c, DrivePart(path));
  } else if (what == u"EXTENSION") {
    SetVar(c, ExtensionPart(path));
  } else if (what == u"EXISTENCE") {
    SetVar(c, files.FileExists(path) ? kYes : kNo);
  } else if (what == u"SIZE") {
    auto info = files.GetInfo(path);
    // Folders and missing files report size 0.
    SetVar(c, Decimal(info && !(info->attributes & fs::FILE_ATTRIBUTE_DIRECTORY) ? static_cast<std::int64_t>(info->size) : 0));
  } else if (what == u"VERSION") {
    auto version = fs::ReadPeVersion(files, path);
    // A file without a readable version formats an all-zero version.
    SetVar(c, text::AsciiToWide(fs::FormatVersion(version ? version->fileVersion : std::array<std::uint16_t, 4>{})));
  }
}

void ScriptInterpreter::FindFile(const ScriptCommand& c) {
  // Searches folder argument 3 for name argument 2 and stores only whether something was found.
  auto found = desktop_.Files().FindFirst(WithoutTrailingBackslash(Arg(c, 3)) + u"\\" + Arg(c, 2));
  SetVar(c, found ? kYes : kNo);
}

void ScriptInterpreter::CreateShortcut(const ScriptCommand& c) {
  platform::shell::ShellLink link;
  link.target = Arg(c, 3);
  link.workingDirectory = Arg(c, 4);
  link.arguments = Arg(c, 5);
  link.showCommand = platform::shell::SW_SHOWNORMAL;
  (void)platform::shell::WriteShellLink(desktop_.Files(), WithoutTrailingBackslash(Arg(c, 1)) + u"\\" + Arg(c, 2) + u".lnk",
                                        link, codePage_);
}

void ScriptInterpreter::Download(const ScriptCommand& c) {
  std::uint64_t received = 0, total = 0;
  // The last counts reported are kept so the closing call, marked done, repeats them. A failed
  // download still makes that call.
  auto progress = [&](std::uint64_t r, std::uint64_t t) {
    received = r;
    total = t;
    if (wizard_) wizard_->DownloadProgress(r, t, false);
  };
  (void)transfer_.Download(Ansi(Arg(c, 1)), Arg(c, 2), progress);
  if (wizard_) wizard_->DownloadProgress(received, total, true);
}

// --- lists, hexadecimal, padding -----------------------------------------------------------

void ScriptInterpreter::ListCommand(const ScriptCommand& c) {
  const std::u16string name = Raw(c.args[0]);
  switch (c.op) {
    case 94: {  // LIST ADD: always a new last item, so LIST COUNT and LIST ITEM count it
      // The list is the current value of the variable named by the raw first argument, which is
      // also the variable written back.
      auto items = ListItems(variables_.Value(name));
      items.push_back(Arg(c, 2));
      SetVar(c, JoinList(items));
      break;
    }
    case 95: {  // LIST REMOVE: every occurrence
      auto items = ListItems(variables_.Value(name));
      const std::u16string item = Arg(c, 2);
      std::erase_if(items, [&](const auto& i) { return text::EqualsIgnoreCase(i, item); });
      SetVar(c, JoinList(items));
      break;
    }
    case 96:
      // Argument 2 is the list and argument 3 the item, matched without regard to case.
      SetVar(c, ListHas(ListItems(Arg(c, 2)), Arg(c, 3)) ? kYes : kNo);
      break;
    case 97: {
      auto items = ListItems(Arg(c, 2));
      const std::int32_t position = IntegerOf(Arg(c, 3));
      // Positions start at 1; 0, negative or past-the-end positions give empty text.
      SetVar(c, position >= 1 && static_cast<std::size_t>(position) <= items.size() ? items[position - 1] : u"");
      break;
    }
    case 98:
      SetVar(c, Decimal(static_cast<std::int64_t>(ListItems(Arg(c, 2)).size())));
      break;
    case 106: {  // TO HEX: upper-case digits, negative values as their 32-bit pattern
      char buffer[16];
      // -1 gives "FFFFFFFF" and 255 gives "FF".
      std::snprintf(buffer, sizeof buffer, "%X", static_cast<unsigned>(IntegerOf(variables_.Value(name))));
      SetVar(c, text::AsciiToWide(buffer));
      break;
    }
    case 107: {  // FROM HEX: up to 8 hexadecimal digits (after an optional "$" or "0x"); else 0
      std::u16string hex = variables_.Value(name);
      // "$FF" and "0xFF" both give 255. "0x" alone keeps its prefix, so its "x" fails and it gives
      // 0.
      if (!hex.empty() && hex[0] == u'$')
        hex.erase(0, 1);
      else if (hex.size() > 2 && hex[0] == u'0' && (hex[1] == u'x' || hex[1] == u'X'))
        hex.erase(0, 2);
      std::uint32_t value = 0;
      // Empty text or nine or more digits give 0. "FFFFFFFF" gives -1 through the signed cast.
      bool valid = !hex.empty() && hex.size() <= 8;
      for (char16_t ch : hex) {
        int digit = ch >= u'0' && ch <= u'9' ? ch - u'0' : ch >= u'a' && ch <= u'f' ? ch - u'a' + 10 : ch >= u'A' && ch <= u'F' ? ch - u'A' + 10 : -1;
        if (digit < 0) valid = false;
        // A bad digit still shifts in its low bits, but valid is already false, so the value is
        // discarded.
        value = value << 4 | static_cast<std::uint32_t>(digit & 0xF);
      }
      SetVar(c, Decimal(valid ? static_cast<std::int32_t>(value) : 0));
      break;
    }
    case 112: {  // PAD
      std::u16string value = variables_.Value(name);
      const std::int32_t width = std::min<std::int32_t>(IntegerOf(Arg(c, 2)), kMaxPadWidth);
      // Zeros are added on the left: "7" at width 3 gives "007". Values already as long as the
      // width are left whole, never cut.
      if (width > 0 && value.size() < static_cast<std::size_t>(width)) value.insert(0, width - value.size(), u'0');
      SetVar(c, value);
      break;
    }
  }
}

}  // namespace setup::engine
