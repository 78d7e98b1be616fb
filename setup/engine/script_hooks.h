#pragma once
// What the script interpreter reaches outside itself: the wizard driver (wizard commands,
// the "INSTALL" page, list controls, download progress), the device link, the desktop's
// windows, and a few functions of other parts. Each has a default that does nothing, so the
// interpreter runs on its own before the other parts register.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace setup::engine {

// A list control of the current wizard page, as FOR EACH SELECTED walks it.
class ScriptListControl {
 public:
  virtual ~ScriptListControl() = default;
  virtual int ItemCount() = 0;
  virtual bool Selected(int index) = 0;
  virtual std::u16string ItemText(int index) = 0;
};

// The wizard driver's side. Without a driver, wizard commands do nothing.
class WizardHooks {
 public:
  virtual ~WizardHooks() = default;
  // A wizard command (and every operation the interpreter does not know), with the
  // arguments as stored, unexpanded.
  virtual void Command(std::uint8_t op, const std::u16string& arg1, const std::u16string& arg2,
                       const std::u16string& arg3) = 0;
  // Whether the install engine is running, and the current page's name.
  virtual bool Installing() = 0;
  virtual std::u16string CurrentPageName() = 0;
  // The end of an outermost run on the "INSTALL" page with no installation running: the
  // driver clears its current page name and shows again the page before "INSTALL".
  virtual void EndOfRun() = 0;
  // The list control of that name on the current page (or the open secondary page).
  virtual ScriptListControl* FindListControl(const std::u16string& name) = 0;
  // DOWNLOAD's progress: bytes received and the total the server announced (0 when it
  // announced none); `ended` once when the transfer is over, whatever its outcome.
  virtual void DownloadProgress(std::uint64_t received, std::uint64_t total, bool ended) = 0;
};

// Top-level windows of the desktop, found by class name and title (empty: any).
class WindowCommands {
 public:
  virtual ~WindowCommands() = default;
  virtual bool Exists(const std::u16string& className, const std::u16string& title) = 0;
  // Posts WM_QUIT (quit) or WM_CLOSE to the window found; false when none was found.
  virtual bool Close(const std::u16string& className, const std::u16string& title, bool quit) = 0;
};

// The device link as the script's device commands use it (the operations of TRapiTool).
// Every operation reports failure (false, empty) when no device is connected.
class DeviceLink {
 public:
  virtual ~DeviceLink() = default;
  // The connection.
  virtual bool CheckDevice() = 0;
  virtual bool Connect(bool skipCheck) = 0;
  virtual bool IsConnected() = 0;
  // What the device says about itself. which: 0 name, 1 company / 0 major, 1 minor, 2 full.
  virtual bool GetOwnerInfo(int which, std::u16string& text) = 0;
  virtual bool GetOSVersion(int which, std::u16string& text) = 0;
  virtual int GetProcessorType() = 0;  // -1 when not connected
  virtual std::u16string ProcessorName(int processorType) = 0;
  virtual std::u16string DeviceSerial() = 0;  // the device probe's second text
  virtual bool IsXScale() = 0;
  virtual bool GetFreeStoreSpace(std::uint32_t& bytes) = 0;
  virtual bool IsAppInstalled(const std::u16string& company, const std::u16string& application) = 0;
  virtual bool FindDeviceBuild(std::u16string& name) = 0;
  virtual bool BuildHasExtraProcessor() = 0;
  // Files. DeviceFileInfo what: 0 existence, 1 extension, 2 name, 3 folder, 4 size.
  virtual bool RunDeviceProgram(const std::u16string& program, const std::u16string& arguments) = 0;
  virtual bool DeviceFileInfo(const std::u16string& path, int what, std::u16string& text, std::uint32_t& size) = 0;
  virtual bool DevicePathExists(const std::u16string& path) = 0;
  virtual bool CreateDeviceDir(const std::u16string& path) = 0;
  virtual bool RemoveDeviceDir(const std::u16string& path) = 0;
  virtual bool CopyDeviceFile(const std::u16string& source, const std::u16string& destination) = 0;
  virtual bool DeleteDeviceFile(const std::u16string& path) = 0;
  virtual bool UploadFile(const std::u16string& desktopPath, const std::u16string& devicePath) = 0;
  virtual bool DownloadFile(const std::u16string& devicePath, const std::u16string& desktopPath) = 0;
  // The one open device file.
  virtual bool OpenDeviceFile(const std::u16string& path, std::uint32_t signature) = 0;
  virtual bool HasOpenDeviceFile() = 0;
  virtual bool CloseDeviceFile() = 0;
  // Up to count bytes from the file position (fewer at the end, none there); nothing on failure.
  virtual std::optional<std::string> ReadDeviceFile(std::uint32_t count) = 0;
  virtual bool WriteDeviceFile(const std::string& bytes) = 0;
  // origin: 0 start, 1 end, 2 current.
  virtual bool SeekDeviceFile(int origin, std::int32_t offset) = 0;
  // The one open device key. root: 0x80000000 classes root, ...01 current user, ...02 local machine.
  virtual bool OpenDeviceKey(std::uint32_t root, const std::u16string& key) = 0;
  virtual bool CloseDeviceKey() = 0;
  virtual bool DeleteDeviceKey(std::uint32_t root, const std::u16string& key) = 0;
  virtual bool DeleteDeviceValue(const std::u16string& name) = 0;
  virtual bool DeviceValueExists(const std::u16string& name) = 0;
  virtual std::uint32_t DeviceValueType(const std::u16string& name) = 0;
  virtual bool ReadDeviceString(const std::u16string& name, std::u16string& text) = 0;
  virtual bool ReadDeviceInteger(const std::u16string& name, std::uint32_t& value) = 0;
  virtual bool WriteDeviceString(const std::u16string& name, const std::u16string& text) = 0;
  virtual bool WriteDeviceInteger(const std::u16string& name, std::uint32_t value) = 0;
};

// The link until the device-link part lands: no device ever answers.
class NoDeviceLink : public DeviceLink {
 public:
  bool CheckDevice() override { return false; }
  bool Connect(bool) override { return false; }
  bool IsConnected() override { return false; }
  bool GetOwnerInfo(int, std::u16string&) override { return false; }
  bool GetOSVersion(int, std::u16string&) override { return false; }
  int GetProcessorType() override { return -1; }
  std::u16string ProcessorName(int) override { return {}; }
  std::u16string DeviceSerial() override { return {}; }
  bool IsXScale() override { return false; }
  bool GetFreeStoreSpace(std::uint32_t&) override { return false; }
  bool IsAppInstalled(const std::u16string&, const std::u16string&) override { return false; }
  bool FindDeviceBuild(std::u16string&) override { return false; }
  bool BuildHasExtraProcessor() override { return false; }
  bool RunDeviceProgram(const std::u16string&, const std::u16string&) override { return false; }
  bool DeviceFileInfo(const std::u16string&, int, std::u16string&, std::uint32_t&) override { return false; }
  bool DevicePathExists(const std::u16string&) override { return false; }
  bool CreateDeviceDir(const std::u16string&) override { return false; }
  bool RemoveDeviceDir(const std::u16string&) override { return false; }
  bool CopyDeviceFile(const std::u16string&, const std::u16string&) override { return false; }
  bool DeleteDeviceFile(const std::u16string&) override { return false; }
  bool UploadFile(const std::u16string&, const std::u16string&) override { return false; }
  bool DownloadFile(const std::u16string&, const std::u16string&) override { return false; }
  bool OpenDeviceFile(const std::u16string&, std::uint32_t) override { return false; }
  bool HasOpenDeviceFile() override { return false; }
  bool CloseDeviceFile() override { return true; }
  std::optional<std::string> ReadDeviceFile(std::uint32_t) override { return std::nullopt; }
  bool WriteDeviceFile(const std::string&) override { return false; }
  bool SeekDeviceFile(int, std::int32_t) override { return false; }
  bool OpenDeviceKey(std::uint32_t, const std::u16string&) override { return false; }
  bool CloseDeviceKey() override { return true; }
  bool DeleteDeviceKey(std::uint32_t, const std::u16string&) override { return false; }
  bool DeleteDeviceValue(const std::u16string&) override { return false; }
  bool DeviceValueExists(const std::u16string&) override { return false; }
  std::uint32_t DeviceValueType(const std::u16string&) override { return 0; }
  bool ReadDeviceString(const std::u16string&, std::u16string&) override { return false; }
  bool ReadDeviceInteger(const std::u16string&, std::uint32_t&) override { return false; }
  bool WriteDeviceString(const std::u16string&, const std::u16string&) override { return false; }
  bool WriteDeviceInteger(const std::u16string&, std::uint32_t) override { return false; }
};

// Functions of other parts and of the user interface.
struct ScriptFunctions {
  // A message box; default: platform/ui's (answered by itself in unattended mode).
  std::function<int(const std::u16string& text, const std::u16string& caption, unsigned style)> messageBox;
  // Lets the user interface handle its pending events during waits; default: platform/ui's.
  std::function<void()> pumpEvents;
  // Palm HotSync users (count, name at a 1-based position); default: none.
  std::function<int()> palmUserCount;
  std::function<std::u16string(int position)> palmUserName;
  // The component selection stored in an uninstall data file; default: nothing.
  std::function<std::optional<std::u16string>(const std::u16string& uninstallDataFile)> storedSelection;
};

}  // namespace setup::engine
