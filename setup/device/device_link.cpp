/*
 * Implements the link methods that carry text both ways, and the program's single link. Outgoing
 * wide text is narrowed with the link's code page, and the tool's single-byte results are widened
 * with it. ProgramDeviceLink builds the tool and the link together on its first call.
 */
#include "setup/device/device_link.h"

#include "platform/machine/machine.h"
#include "platform/text/text.h"
#include "platform/ui/ui.h"
#include "setup/device/probe_image.h"

namespace setup::device {

std::string RapiDeviceLink::A(std::u16string_view text) const { return platform::text::WideToAnsi(text, codePage_); }
std::u16string RapiDeviceLink::W(std::string_view text) const { return platform::text::AnsiToWide(text, codePage_); }

bool RapiDeviceLink::GetOwnerInfo(int which, std::u16string& text) {
  std::string narrow;
  const bool ok = tool_.GetOwnerInfo(which, narrow);
  // The text is widened even when the call fails, so the caller gets whatever the tool left
  // behind.
  text = W(narrow);
  return ok;
}

bool RapiDeviceLink::GetOSVersion(int which, std::u16string& text) {
  std::string narrow;
  const bool ok = tool_.GetOSVersion(which, narrow);
  text = W(narrow);
  return ok;
}

bool RapiDeviceLink::BuildFitsConnectedDevice(const std::u16string& build) {
  // Connects only when not yet connected and a device answers the check; the build is tested only
  // on a live connection.
  if (!tool_.IsConnected() && tool_.CheckDevice()) tool_.Connect(true);
  return tool_.IsConnected() && tool_.BuildFitsDevice(A(build));
}

bool RapiDeviceLink::FindDeviceBuild(std::u16string& name) {
  std::string narrow;
  const bool ok = tool_.FindDeviceBuild(narrow);
  name = W(narrow);
  return ok;
}

bool RapiDeviceLink::DeviceFileInfo(const std::u16string& path, int what, std::u16string& text, std::uint32_t& size) {
  std::string narrow;
  const bool ok = tool_.DeviceFileInfo(A(path), what, narrow, size);
  text = W(narrow);
  return ok;
}

bool RapiDeviceLink::WriteDeviceFile(const std::string& bytes) {
  // The tool takes a signed 32-bit count, so anything above 2147483647 bytes is refused rather
  // than truncated.
  if (bytes.size() > 0x7FFFFFFF) return false;
  return tool_.WriteDeviceFile(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

bool RapiDeviceLink::ReadDeviceString(const std::u16string& name, std::u16string& text) {
  std::string narrow;
  const bool ok = tool_.ReadDeviceString(A(name), narrow);
  text = W(narrow);
  return ok;
}

namespace {

std::chrono::milliseconds WaitBound() {
  const std::string setting = platform::machine::Machine::Desktop().Setting("device-wait-ms");
  try {
    std::size_t used = 0;
    const long long ms = std::stoll(setting, &used);
    // The whole setting must be a positive number: "5000" gives 5 seconds. "5000ms", "0", an empty
    // value and one too large for stoll, which throws, all give the default.
    if (used == setting.size() && ms > 0) return std::chrono::milliseconds(ms);
  } catch (const std::exception&) {
  }
  return std::chrono::milliseconds(30000);
}

// Members are destroyed in reverse order, so the link goes before the tool it refers to.
struct ProgramLink {
  std::unique_ptr<TRapiTool> tool;
  std::unique_ptr<RapiDeviceLink> link;
};

}  // namespace

RapiDeviceLink& ProgramDeviceLink() {
  // A function-local static is initialized once, on the first call, even with concurrent callers.
  static ProgramLink program = [] {
    RapiToolOptions options;
    options.desktop = &platform::machine::Machine::Desktop().Files();
    options.probes = CarriedProbes();
    options.waitBound = WaitBound();
    options.pumpEvents = [] { platform::ui::ProcessPendingEvents(); };
    ProgramLink p;
    p.tool = std::make_unique<TRapiTool>(options);
    p.link = std::make_unique<RapiDeviceLink>(*p.tool);
    return p;
  }();
  return *program.link;
}

}  // namespace setup::device
