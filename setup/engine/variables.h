#pragma once
// Setup variables: the store TVariableList, the built-in and computed variables, the
// expansion of texts and the setter.
//
// Names include their percent signs ("%InstallDir%") and compare without regard to case
// everywhere; a variable keeps the spelling under which it was first stored. Values are
// stored already expanded.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"
#include "setup/package/package.h"

namespace setup::engine {

// Ordinal comparison of two names by their upper-case code units (so "_x" sorts after "Zeta").
int CompareIgnoreCase(std::u16string_view a, std::u16string_view b);

// The integer value of a text: only its digits and '-' are kept, and the rest is read as a
// decimal integer; an empty rest is 0. A rest that is still no integer ("1-2", "--5") is read
// as far as it is one (an optional leading '-' and the digits after it: 1 and 0); values
// beyond 32 bits are held at the 32-bit limits.
std::int32_t IntegerOf(std::u16string_view text);

class TVariableList {
 public:
  struct Item {
    std::u16string name;
    std::u16string value;
    std::u16string upperName;  // for the searches of the expansion
  };

  // Index of a name, or -1 (binary search).
  int Find(std::u16string_view name) const;
  // Replaces the value of an existing name; otherwise adds the pair in its sorted place.
  void SetValue(std::u16string_view name, std::u16string_view value);
  // "name=value", split at the first "=" (a text without "=" is a name with an empty value).
  void AddText(std::u16string_view text);
  std::size_t Count() const { return items_.size(); }
  const Item& At(std::size_t index) const { return items_.at(index); }
  void Clear() { items_.clear(); }

 private:
  std::vector<Item> items_;
};

struct DisplayInfo {
  int width = 0;
  int height = 0;
  int colorDepth = 0;  // bits per pixel
};

// Functions that other parts of the program register; until then the defaults apply.
struct VariableHooks {
  // ActiveSync and HotSync (the device parts). Defaults: ActiveSync is installed when the
  // application manager's App Paths key has a default value; HotSync is not installed; the
  // HotSync directory is %WinDir%; no HotSync user.
  std::function<bool()> isActiveSyncInstalled;
  std::function<bool()> isHotSyncInstalled;
  std::function<std::u16string()> hotSyncDir;
  std::function<std::u16string()> hotSyncUser;
  // Whether a stored variable is a directory variable. Default: its name followed by a
  // backslash is one of the directory entries (package section 10).
  std::function<bool(std::u16string_view name)> isDirectoryVariable;
  // The user interface: the screen, the window handles. Defaults: zeros.
  std::function<DisplayInfo()> display;
  std::function<std::uint64_t()> setupHandle;
  std::function<std::uint64_t()> activeDialogHandle;
  // The file version (four numbers) of a desktop file's version resource; nothing when the
  // file has none. Default: nothing.
  std::function<std::optional<std::array<std::uint16_t, 4>>(const std::u16string& path)> fileVersion;
  // Called by the setter with the upper-case name and the value before expansion.
  std::function<void(const std::u16string& upperName, const std::u16string& value)> changeListener;
};

// The variables of one setup run, on the desktop machine.
class SetupVariables {
 public:
  SetupVariables(platform::machine::Machine& desktop, unsigned codePage);

  // Facts of the run.
  void SetProductNames(std::u16string softwareName, std::u16string companyName);
  void SetTempSetupDir(std::u16string path) { tempSetupDir_ = std::move(path); }
  void SetSourceDir(std::u16string path) { sourceDir_ = std::move(path); }
  // The command line; [0] is the program itself.
  void SetCommandLine(std::vector<std::u16string> parameters) { parameters_ = std::move(parameters); }
  void SetSetupTypePresets(std::array<std::u16string, 3> presets);
  void SetDirectoryEntries(std::vector<std::u16string> entries) { directoryEntries_ = std::move(entries); }
  VariableHooks& Hooks() { return hooks_; }

  TVariableList& List() { return list_; }
  const TVariableList& List() const { return list_; }

  // Expands the variables of a text; with `ampersand`, each "&" of the product and company
  // names is doubled (for captions, where "&" marks an accelerator).
  std::u16string Expand(std::u16string_view text, bool ampersand = false);
  // The same, for a text that names a file or folder.
  std::u16string ExpandFileName(std::u16string_view text) { return Expand(text, false); }

  // The setter: read-only names are left alone; %SetupType% and %CommonShellFolders% switch
  // the component preset and the shell folder row; the value is expanded and stored.
  void Set(std::u16string_view name, std::u16string_view value, bool removeTrailingBackslash = false);
  static bool IsReadOnly(std::u16string_view name);
  // A stored value ("" when the name is not stored).
  std::u16string Value(std::u16string_view name) const;

  const std::u16string& ComponentSelection() const { return selection_; }
  void SetComponentSelection(std::u16string selection) { selection_ = std::move(selection); }
  const std::array<std::u16string, 3>& SetupTypePresets() const { return presets_; }
  bool CommonShellFoldersOn() const { return commonShellFolders_; }
  bool IsAdmin() const { return isAdmin_; }

  // Start-up: the user variables of package section 4 from the registry or their defaults.
  void LoadUserVariables(const std::vector<package::TSetupVariable>& variables);
  // Start-up: every variable name that a script or control refers to, created empty, then
  // the engine variables with their initial values.
  void InitEngineVariables(const package::Package& package);

  // Package text in the desktop's code page, as UTF-16.
  std::u16string Wide(std::string_view bytes) const;

  // Pieces of the built-in values, open for tests and later parts.
  std::u16string WinDir() const { return u"C:\\Windows"; }
  std::u16string ShellFolder(int index);  // 0..7 of the rows below, honouring the all-users switch
  bool ActiveSyncInstalledByRegistry();

 private:
  std::u16string Expand(std::u16string_view text, bool ampersand, bool nested);
  std::u16string BuiltIn(int which, bool ampersand, const std::u16string& programGroup);
  std::u16string CachedPath(int slot);
  std::u16string ComputePath(int slot);
  std::optional<std::u16string> RegistryText(platform::registry::Root root, std::u16string_view key,
                                             std::u16string_view name);
  bool IsDirectoryVariable(std::u16string_view name);

  platform::machine::Machine& desktop_;
  unsigned codePage_;
  TVariableList list_;
  VariableHooks hooks_;
  std::u16string softwareName_, companyName_, tempSetupDir_, sourceDir_;
  std::vector<std::u16string> parameters_;
  std::vector<std::u16string> directoryEntries_;
  std::array<std::u16string, 3> presets_;
  std::u16string selection_;
  bool commonShellFolders_ = false;
  bool isAdmin_ = false;
  std::vector<std::optional<std::u16string>> pathCache_;
  std::array<std::array<std::optional<std::u16string>, 8>, 2> shellFolderCache_;
};

// The text of a REG_SZ or REG_EXPAND_SZ value, whichever program wrote it: UTF-16LE data
// (an even length ending in a two-byte NUL) up to its NUL, else single-byte text in the
// code page up to its NUL. Nothing for other types.
std::optional<std::u16string> RegistryValueText(const platform::registry::Value& value, unsigned codePage);

// Whether a component name is in a selection (names separated by commas, blanks around
// them ignored, compared without regard to case).
bool SelectionHas(std::u16string_view selection, std::u16string_view name);

}  // namespace setup::engine
