#pragma once
// The script interpreter's device link served by TRapiTool: the script's wide texts go to
// the tool as the program's single-byte text and come back the same way.
#include <memory>

#include "setup/device/rapitool.h"
#include "setup/engine/script_hooks.h"

namespace setup::device {

class RapiDeviceLink : public engine::DeviceLink {
 public:
  explicit RapiDeviceLink(TRapiTool& tool, unsigned codePage = 65001) : tool_(tool), codePage_(codePage) {}
  TRapiTool& Tool() { return tool_; }
  void SetCodePage(unsigned codePage) {
    codePage_ = codePage;
    tool_.SetCodePage(codePage);
  }

  bool CheckDevice() override { return tool_.CheckDevice(); }
  bool Connect(bool skipCheck) override { return tool_.Connect(skipCheck); }
  bool IsConnected() override { return tool_.IsConnected(); }
  bool GetOwnerInfo(int which, std::u16string& text) override;
  bool GetOSVersion(int which, std::u16string& text) override;
  int GetProcessorType() override { return tool_.GetProcessorType(); }
  std::u16string ProcessorName(int processorType) override { return W(setup::device::ProcessorName(processorType)); }
  std::u16string DeviceSerial() override { return W(tool_.DeviceSerial()); }
  bool IsXScale() override { return tool_.IsXScale(); }
  bool GetFreeStoreSpace(std::uint32_t& bytes) override { return tool_.GetFreeStoreSpace(bytes); }
  bool IsAppInstalled(const std::u16string& company, const std::u16string& application) override {
    return tool_.IsAppInstalled(A(company), A(application));
  }
  bool FindDeviceBuild(std::u16string& name) override;
  // The install's test of a device group: makes sure of the connection as the script's
  // device commands do (connected, else connect when a device answers), then asks whether
  // the build fits. False when no device is connected.
  bool BuildFitsConnectedDevice(const std::u16string& build);
  bool BuildHasExtraProcessor() override { return tool_.BuildHasExtraProcessor(); }
  bool RunDeviceProgram(const std::u16string& program, const std::u16string& arguments) override {
    return tool_.RunDeviceProgram(A(program), A(arguments));
  }
  bool DeviceFileInfo(const std::u16string& path, int what, std::u16string& text, std::uint32_t& size) override;
  bool DevicePathExists(const std::u16string& path) override { return tool_.DevicePathExists(A(path)); }
  bool CreateDeviceDir(const std::u16string& path) override { return tool_.CreateDeviceDir(A(path)); }
  bool RemoveDeviceDir(const std::u16string& path) override { return tool_.RemoveDeviceDir(A(path)); }
  bool CopyDeviceFile(const std::u16string& source, const std::u16string& destination) override {
    return tool_.CopyDeviceFile(A(source), A(destination));
  }
  bool DeleteDeviceFile(const std::u16string& path) override { return tool_.DeleteDeviceFile(A(path)); }
  bool UploadFile(const std::u16string& desktopPath, const std::u16string& devicePath) override {
    return tool_.UploadFile(A(desktopPath), A(devicePath));
  }
  bool DownloadFile(const std::u16string& devicePath, const std::u16string& desktopPath) override {
    return tool_.DownloadFile(A(devicePath), A(desktopPath));
  }
  bool OpenDeviceFile(const std::u16string& path, std::uint32_t signature) override {
    return tool_.OpenDeviceFile(A(path), signature);
  }
  bool HasOpenDeviceFile() override { return tool_.HasOpenDeviceFile(); }
  bool CloseDeviceFile() override { return tool_.CloseDeviceFile(); }
  std::optional<std::string> ReadDeviceFile(std::uint32_t count) override { return tool_.ReadDeviceFileUpTo(count); }
  bool WriteDeviceFile(const std::string& bytes) override;
  bool SeekDeviceFile(int origin, std::int32_t offset) override { return tool_.SeekDeviceFile(origin, offset); }
  bool OpenDeviceKey(std::uint32_t root, const std::u16string& key) override { return tool_.OpenDeviceKey(root, A(key)); }
  bool CloseDeviceKey() override { return tool_.CloseDeviceKey(); }
  bool DeleteDeviceKey(std::uint32_t root, const std::u16string& key) override {
    return tool_.DeleteDeviceKey(root, A(key));
  }
  bool DeleteDeviceValue(const std::u16string& name) override { return tool_.DeleteDeviceValue(A(name)); }
  bool DeviceValueExists(const std::u16string& name) override { return tool_.DeviceValueExists(A(name)); }
  std::uint32_t DeviceValueType(const std::u16string& name) override { return tool_.DeviceValueType(A(name)); }
  bool ReadDeviceString(const std::u16string& name, std::u16string& text) override;
  bool ReadDeviceInteger(const std::u16string& name, std::uint32_t& value) override {
    return tool_.ReadDeviceInteger(A(name), value);
  }
  bool WriteDeviceString(const std::u16string& name, const std::u16string& text) override {
    return tool_.WriteDeviceString(A(name), A(text));
  }
  bool WriteDeviceInteger(const std::u16string& name, std::uint32_t value) override {
    return tool_.WriteDeviceInteger(A(name), value);
  }

 private:
  std::string A(std::u16string_view text) const;
  std::u16string W(std::string_view text) const;

  TRapiTool& tool_;
  unsigned codePage_;
};

// The program's one device link: a TRapiTool on the desktop machine with the probe the
// program carries, its waits bounded by the desktop setting "device-wait-ms" (30000 when
// missing or not a positive number), created on first use and disconnected at exit.
RapiDeviceLink& ProgramDeviceLink();

}  // namespace setup::device
