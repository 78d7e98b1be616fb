// Fuzz target for the script texts the interpreter reads itself: conditions, DLL parameter
// lists, and runs of commands that stay inside the process (variables, arithmetic, lists,
// hexadecimal, IF blocks, EXIT and BREAK; no loops, files or network).
//
// Input: a condition, a NUL, a parameter list, a NUL, then commands, each one byte choosing
// the operation and six NUL-ended texts (five arguments and the condition). Only the first
// argument (a variable name or label, taken as it is) and the condition (at most two
// variables) may hold "%": values that name variables grow with every expansion (SET "%A%"
// "%A%%A%" doubles at every command) and fill any memory, by design, which is no finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/machine/machine.h"
#include "setup/engine/dllcall.h"
#include "setup/engine/interpreter.h"

namespace {

constexpr std::uint8_t kSafeOps[] = {56, 35, 46, 105, 47, 48, 50, 55, 89, 90, 94, 95, 96, 97, 98, 106, 107, 112};

std::string_view Next(std::string_view& data) {
  std::size_t end = data.find('\0');
  std::string_view piece = data.substr(0, end);
  data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/fuzz_script.XXXXXX";
  if (mkdtemp(folder)) setenv("CESUITE_DESKTOP", folder, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static auto& desktop = platform::machine::Machine::Desktop();
  std::string_view data(reinterpret_cast<const char*>(bytes), size);
  setup::package::Package package;
  setup::engine::SetupVariables variables(desktop, 65001);
  setup::engine::ScriptInterpreter interpreter(desktop, variables, package, 65001);
  interpreter.Functions().messageBox = [](const std::u16string&, const std::u16string&, unsigned) { return 1; };

  (void)interpreter.EvaluateCondition(Next(data));
  (void)setup::engine::ParseDllParameters(Next(data));

  setup::package::ScriptList list;
  while (!data.empty() && list.size() < 32) {
    setup::package::ScriptCommand command;
    command.op = kSafeOps[static_cast<std::uint8_t>(data[0]) % sizeof kSafeOps];
    data.remove_prefix(1);
    for (auto& arg : command.args) arg = std::string(Next(data).substr(0, 999));
    command.condition = std::string(Next(data).substr(0, 999));
    for (int a = 1; a < 5; ++a) {
      if (command.args[a].find('%') != std::string::npos) return 0;
    }
    if (std::count(command.condition.begin(), command.condition.end(), '%') > 4) return 0;
    list.push_back(std::move(command));
  }
  (void)interpreter.RunScript(list);
  return 0;
}
