#pragma once
// The script interpreter: runs the package's script command lists (global scripts, page and
// control events) with their blocks, labels and conditions, and carries out their commands
// on the desktop machine, the registry, files, shortcuts, DLLs, HTTP servers and, through
// the device link, the device. Wizard commands go to the wizard driver's hooks.
//
// Texts of commands are the package's 8-bit texts; arguments are expanded through the setup
// variables before use, except variable names and the arguments handed to the wizard.
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/fs/fs.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "setup/engine/dllcall.h"
#include "setup/engine/script_hooks.h"
#include "setup/engine/variables.h"
#include "setup/net/transfer.h"
#include "setup/package/package.h"
#include "setup/package/script.h"

namespace setup::engine {

// Result codes of Run.
inline constexpr int kRunFailed = 0;   // a command failed inside (a nested run passes it on)
inline constexpr int kRunNormal = 1;
inline constexpr int kRunExit = 2;     // EXIT, or a wizard command that leaves the page
inline constexpr int kRunGoto = 3;     // a GOTO whose label lies outside the current block
inline constexpr int kRunBreak = 4;    // BREAK out of the innermost loop

// Whether a text is a variable name: "%", at least one character other than "%", "%".
bool IsVariableName(std::u16string_view name);

// Operation codes the interpreter itself uses by name.
namespace op {
inline constexpr std::uint8_t kCloseWizard = 15, kFinishWizard = 25;
inline constexpr std::uint8_t kFor = 29, kNext = 30, kWhile = 31, kEndWhile = 32;
inline constexpr std::uint8_t kIf = 46, kEndIf = 47, kLabel = 48, kGoto = 49, kExit = 50, kBreak = 55;
inline constexpr std::uint8_t kForEachSelected = 89, kEndForEach = 90, kElse = 105;
}  // namespace op

class ScriptInterpreter {
 public:
  // The desktop machine, the run's variables and package, and the package's code page.
  ScriptInterpreter(platform::machine::Machine& desktop, SetupVariables& variables, const package::Package& package,
                    unsigned codePage);
  ~ScriptInterpreter();
  ScriptInterpreter(const ScriptInterpreter&) = delete;
  ScriptInterpreter& operator=(const ScriptInterpreter&) = delete;

  // Hooks of other parts; null restores the default (nothing, no device, no windows).
  void SetWizard(WizardHooks* wizard) { wizard_ = wizard; }
  void SetDeviceLink(DeviceLink* device) { device_ = device ? device : &noDevice_; }
  void SetWindows(WindowCommands* windows) { windows_ = windows; }
  ScriptFunctions& Functions() { return functions_; }

  // Runs commands first..last of a list. `outermost` for a top-level run, clear for the runs
  // of block bodies.
  int Run(const package::ScriptList& list, int first, int last, bool outermost);
  // Runs a whole list; true unless it failed.
  bool RunScript(const package::ScriptList& list);
  // A condition: clauses ended by "|", all of which must hold; empty is true.
  bool EvaluateCondition(std::string_view condition);

  // Ends a DOWNLOAD in progress (ABORT DOWNLOAD, or the wizard's cancel).
  void AbortDownload() { transfer_.Abort(); }
  // Whether the script file is open (FILE OPEN .. FILE CLOSE).
  bool ScriptFileOpen() const { return scriptFile_.has_value(); }
  // The data file of the previous installation whose component selection REUSE PREVIOUS
  // SELECTION took (the install is then a maintenance install); empty otherwise.
  const std::u16string& PreviousDataFile() const { return previousDataFile_; }

 private:
  enum class Flow { Next, Jump, Return };
  struct Step {
    Flow flow = Flow::Next;
    int result = kRunNormal;
    int next = 0;  // for Jump
  };

  Step Execute(const package::ScriptList& list, int index, bool outermost);
  Step RunBlock(const package::ScriptList& list, int index, bool outermost);
  // What a nested run's result means for the run around it; `loop` for loop bodies.
  bool NestedEnds(int nested, bool outermost, bool loop, Step& step);
  int FindClosing(const package::ScriptList& list, int from, std::uint8_t closeOp, const std::string& label) const;
  bool EvaluateClause(std::u16string_view clause);
  void AfterOutermostRun();

  void Command(const package::ScriptCommand& c);
  void DeviceCommand(const package::ScriptCommand& c);
  void PassToWizard(const package::ScriptCommand& c);

  // Desktop commands.
  void Message(const package::ScriptCommand& c);
  void Question(const package::ScriptCommand& c);
  void FileOpen(const package::ScriptCommand& c);
  void FileWrite(const package::ScriptCommand& c, bool line);
  void FileRead(const package::ScriptCommand& c);
  void FileReadLine(const package::ScriptCommand& c);
  void RegistryRead(const package::ScriptCommand& c);
  void RegistryWrite(const package::ScriptCommand& c);
  void RegistryDelete(const package::ScriptCommand& c);
  void CallDll(const package::ScriptCommand& c);
  void RunProgram(const package::ScriptCommand& c);
  void Calculate(const package::ScriptCommand& c);
  void FileInfo(const package::ScriptCommand& c);
  void FindFile(const package::ScriptCommand& c);
  void CreateShortcut(const package::ScriptCommand& c);
  void Download(const package::ScriptCommand& c);
  void IsInstalled(const package::ScriptCommand& c);
  void ReusePreviousSelection();
  void ListCommand(const package::ScriptCommand& c);
  bool ProductInstalled(const std::u16string& software, const std::u16string& company);
  bool SetRoot(const std::u16string& name);

  // Texts.
  std::u16string Raw(const std::string& stored) const { return variables_.Wide(stored); }
  std::u16string Arg(const package::ScriptCommand& c, int n) { return variables_.Expand(Raw(c.args[n - 1])); }
  std::string Ansi(std::u16string_view text) const;
  std::u16string FromAnsi(std::string_view bytes) const;
  void SetNamed(const std::u16string& name, std::u16string_view value, bool removeTrailingBackslash = false);
  void SetVar(const package::ScriptCommand& c, std::u16string_view value, bool removeTrailingBackslash = false);
  void SetErrorCode(std::u16string_view value) { variables_.Set(u"%ErrorCode%", value); }
  void Pump();

  platform::machine::Machine& desktop_;
  SetupVariables& variables_;
  const package::Package& package_;
  unsigned codePage_;

  WizardHooks* wizard_ = nullptr;
  NoDeviceLink noDevice_;
  DeviceLink* device_ = &noDevice_;
  WindowCommands* windows_ = nullptr;
  ScriptFunctions functions_;

  std::optional<platform::fs::File> scriptFile_;  // FILE OPEN .. FILE CLOSE
  std::u16string previousDataFile_;
  int gotoTarget_ = -1;
  bool leftPage_ = false;  // a wizard command left the page: the runs end up to the outermost
  platform::registry::Root registryRoot_ = platform::registry::Root::CurrentUser;
  net::ScriptTransfer transfer_;
  std::mt19937 random_;
};

}  // namespace setup::engine
