// qlnuninst: the uninstaller a package carries and the install engine puts at
// %WinDir%\qlnuninst.exe. Add/Remove Programs starts it with the data file's path (the second
// quoted path of "UninstallString"). It asks whether to remove the product, runs the
// uninstall scripts kept in the data file, removes what the data lists (the product's entry
// and the data file last), and shows what could not be deleted.
//
// Exit codes: 0 removed (perhaps with items not deleted, which the window lists), 1 the
// data file is missing or damaged or a script stopped the removal, 2 the user said no.
#include <cstdio>
#include <string>

#include "platform/dll/dll.h"
#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/device/device_link.h"
#include "setup/engine/interpreter.h"
#include "setup/uninstall/msgboxfiles.h"
#include "setup/uninstall/qlnuninst/uninstall_window.h"
#include "setup/uninstall/uninstaller.h"

namespace {

namespace ui = platform::ui;
namespace text = platform::text;
using namespace setup::uninstall;

constexpr char16_t kInvalid[] = u"Invalid Uninstaller Script.";

int Refuse(const std::string& why) {
  std::fprintf(stderr, "qlnuninst: %s\n", why.c_str());
  ui::MessageBox(nullptr, kInvalid, ui::ApplicationTitle(), ui::MB_OK | ui::MB_ICONSTOP);
  return 1;
}

// A registered server's own unregistration entry, when the file is a library the host loads.
bool UnregisterServer(platform::machine::Machine& desktop, const std::u16string& file) {
  auto library = platform::dll::Library::Load(desktop.Files(), file);
  if (!library) return false;
  void* entry = library->Function("DllUnregisterServer");
  return entry && platform::dll::CallInteger(entry, {}) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  ui::SetApplicationTitle(u"Uninstaller");
  auto& desktop = platform::machine::Machine::Desktop();
  const unsigned codePage = desktop.AnsiCodePage();
  if (argc < 2) return Refuse("no uninstall data file was given");
  const std::u16string dataFile = text::Utf8ToWide(argv[1]);

  // The whole file is read and checked before anything is touched.
  Uninstaller uninstaller(desktop, codePage);
  std::string error;
  if (!uninstaller.ReadUninstallData(dataFile, error)) return Refuse(error);
  const auto& header = uninstaller.Data().header;
  auto wide = [codePage](const std::string& s) { return text::AnsiToWide(s, codePage); };

  setup::engine::SetupVariables variables(desktop, codePage);
  variables.SetProductNames(wide(header.softwareName), wide(header.companyName));
  for (const auto& stored : header.variables) {
    const std::u16string pair = wide(stored);
    const std::size_t equals = pair.find(u'=');
    if (equals != std::u16string::npos && equals > 0) variables.List().SetValue(pair.substr(0, equals), pair.substr(equals + 1));
  }
  auto message = [&](std::size_t index) { return variables.Expand(wide(header.messages[index])); };
  const std::u16string title = message(kMsgTitle);
  ui::SetApplicationTitle(title);

  ui::EnsureApplication();
  UninstallWindow window(title);
  if (!window.Ask(message(kMsgQuestion), message(kMsgYes), message(kMsgNo))) return 2;

  setup::package::Package package;
  package.properties.softwareName = header.softwareName;
  package.properties.companyName = header.companyName;
  setup::engine::ScriptInterpreter interpreter(desktop, variables, package, codePage);
  // Uninstall scripts reach the device through the one device link, with the device builds
  // the installation stored.
  auto& device = setup::device::ProgramDeviceLink();
  device.SetCodePage(codePage);
  device.Tool().SetDeviceBuilds(header.deviceBuilds);
  interpreter.SetDeviceLink(&device);
  auto runScript = [&](const setup::package::ScriptList& list) {
    return interpreter.RunScript(list) || variables.Value(u"%CanClose%") == u"0";
  };
  if (!runScript(header.beforeScript)) return 1;

  window.StartProgress(message(kMsgUninstalling));
  UninstallCallbacks callbacks;
  callbacks.caption = title;
  callbacks.expand = [&](std::u16string_view t) { return variables.Expand(t); };
  callbacks.progress = [&](std::size_t total, std::size_t done, bool&) { window.SetProgress(total, done); };
  callbacks.notDeleted = [&](const std::u16string& line) { window.AddNotDeleted(line); };
  callbacks.unregisterServer = [&](const std::u16string& file) { return UnregisterServer(desktop, file); };
  callbacks.askFileRemoval = [&](const std::u16string& caption, const std::u16string& question,
                                 const std::array<std::u16string, 4>& buttons, const std::u16string& heading,
                                 const std::u16string& file) {
    return AskFileRemoval(&window, caption, question, buttons, heading, file);
  };
  const bool ran = uninstaller.RunUninstall(u"", true, false, callbacks);
  if (!runScript(header.afterScript)) return 1;

  const bool clean = ran && uninstaller.NotDeletedList().empty();
  window.Finish(message(clean ? kMsgCompleted : kMsgNotAll), message(kMsgClose));
  return 0;
}
