#pragma once
// TRapiTool: setup's link to the device through the desktop remote API library "rapi.dll",
// bound at run time by name. It connects (with a window shown while it waits), identifies
// the device with the probe program it copies there and starts, keeps the package's list of
// device builds and tells which one fits, and carries the scripts' device file and registry
// operations with one open device file and one open device key at a time.
//
// Texts are the program's single-byte text in the desktop's code page; the device gets
// UTF-16. Every operation reports failure (false, empty, 0) and never throws.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/rapi.h"
#include "platform/dll/dll.h"
#include "platform/fs/fs.h"
#include "setup/package/binary_reader.h"
#include "setup/package/package.h"

namespace setup::device {

// One device build (cabinet) of the package.
struct TRapiDevice {
  std::string Name;
  std::string ExcludedPlatforms;  // comma-separated platform names
  std::uint16_t ProcessorSet = 0;
  std::uint16_t ExtraProcessorSet = 0;
  std::int32_t MinMajor = 0, MinMinor = 0, MaxMajor = 0, MaxMinor = 0;
};

// The processor table: name and set index of a processor type number ("" and 0 when unknown).
std::string ProcessorName(int processorType);
int ProcessorIndex(int processorType);
// Blanks removed, upper case.
std::string NormalizePlatform(std::string_view platform);

// The probe builds carried by the program, by processor family.
enum ProbeSlot { kProbeArm, kProbeMips, kProbeSh3, kProbeSh4, kProbeSlots };

struct RapiToolOptions {
  // The desktop whose system folder holds rapi.dll, and whose files Upload/Download use.
  const platform::fs::FileSystem* desktop = nullptr;
  unsigned codePage = 65001;
  std::array<std::string_view, kProbeSlots> probes{};
  // The longest wait for the connection and for the probe's report.
  std::chrono::milliseconds waitBound{30000};
  // The pause between two looks at the probe's report.
  std::chrono::milliseconds pollPause{25};
  // Lets the user interface handle its pending events during waits and copies.
  std::function<void()> pumpEvents;
  // A line for the trace (a bound that ran out, a probe that did not report).
  std::function<void(const std::string&)> trace;
};

class TRapiTool {
 public:
  // Binds rapi.dll at once; a desktop without it leaves every operation failing.
  explicit TRapiTool(RapiToolOptions options);
  ~TRapiTool();
  TRapiTool(const TRapiTool&) = delete;
  TRapiTool& operator=(const TRapiTool&) = delete;

  // false: a connection attempt starts; true: it has ended. May be empty.
  std::function<void(bool ended)> ConnectProgress;

  // --- the connection ---
  bool Connect(bool skipCheck);
  bool Disconnect();
  bool CheckDevice();
  bool IsConnected() const { return connected_; }
  bool IsConnecting() const { return connecting_; }
  bool IsBound() const { return library_.IsLoaded(); }
  // The code page of the program's single-byte text (known once the package is read).
  void SetCodePage(unsigned codePage) { options_.codePage = codePage; }

  // --- what the device says about itself ---
  bool GetOwnerInfo(int which, std::string& text);  // 0 name, 1 company
  bool GetOSVersion(int which, std::string& text);  // 0 major, 1 minor, 2 "major.minor"
  int GetProcessorType();                           // -1 when not connected
  std::string DevicePlatform() const { return connected_ ? devicePlatform_ : std::string(); }
  std::string DeviceSerial() const { return connected_ ? deviceSerial_ : std::string(); }
  bool IsXScale() const { return connected_ && isXScale_; }
  bool GetFreeStoreSpace(std::uint32_t& bytes);
  bool IsAppInstalled(const std::string& company, const std::string& application);

  // --- device builds ---
  void AddDeviceBuild(const std::string& name, const std::string& excludedPlatforms, std::uint32_t processorSet,
                      std::uint32_t extraProcessorSet, const std::string& minVersion, const std::string& maxVersion);
  // The stream form (record count, then per record the name, excluded platforms, the two
  // sets as 4 bytes each and the two versions as "major.minor"). Load empties the list and
  // appends the records only when `apply`; without it the records are only read past.
  // False (and the list as before) when the stream is cut or malformed.
  bool LoadDeviceBuilds(package::BinaryReader& in, bool apply);
  // The list as the package's start-up read it (the stream form, already parsed).
  void SetDeviceBuilds(const std::vector<package::TRapiDeviceRecord>& records);
  void SaveDeviceBuilds(std::string& out) const;
  const std::vector<std::unique_ptr<TRapiDevice>>& DeviceBuilds() const { return builds_; }
  bool BuildFitsDevice(const std::string& name);
  bool FindDeviceBuild(std::string& name);
  bool BuildHasExtraProcessor();

  // --- device files ---
  bool RunDeviceProgram(const std::string& program, const std::string& arguments);
  // what: 0 existence, 1 extension, 2 file name, 3 folder (with its "\"), 4 size.
  bool DeviceFileInfo(const std::string& path, int what, std::string& text, std::uint32_t& size);
  bool DevicePathExists(const std::string& path);
  bool CreateDeviceDir(const std::string& path);
  bool RemoveDeviceDir(const std::string& path);
  bool OpenDeviceFile(const std::string& path, std::uint32_t signature);
  bool HasOpenDeviceFile() const { return file_ != platform::device::kInvalidHandle; }
  bool CloseDeviceFile();
  bool ReadDeviceFile(void* buffer, std::int32_t count);
  // Up to count bytes (fewer at the end of the file); nothing when the read fails.
  std::optional<std::string> ReadDeviceFileUpTo(std::uint32_t count);
  bool WriteDeviceFile(const void* buffer, std::int32_t count);
  bool GetDeviceFilePos(std::uint32_t& position);
  bool SeekDeviceFile(int origin, std::int32_t offset);  // 0 start, 1 end, 2 current
  bool CopyDeviceFile(const std::string& source, const std::string& destination);
  bool DeleteDeviceFile(const std::string& path);
  bool UploadFile(const std::string& desktopPath, const std::string& devicePath);
  bool DownloadFile(const std::string& devicePath, const std::string& desktopPath);

  // --- the device registry ---
  bool OpenDeviceKey(std::uint32_t root, const std::string& key);
  bool HasOpenDeviceKey() const { return key_ != kNoKey; }
  bool CloseDeviceKey();
  bool DeleteDeviceKey(std::uint32_t root, const std::string& key);
  bool DeleteDeviceValue(const std::string& name);
  bool DeviceValueExists(const std::string& name);
  std::uint32_t DeviceValueType(const std::string& name);
  bool ReadDeviceString(const std::string& name, std::string& text);
  bool ReadDeviceInteger(const std::string& name, std::uint32_t& value);
  bool WriteDeviceString(const std::string& name, const std::string& text);
  bool WriteDeviceInteger(const std::string& name, std::uint32_t value);

 private:
  static constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
  struct Api;

  bool Bind();
  bool RunProbe();
  void Pump();
  void Trace(const std::string& line);
  bool ReadVersion(platform::device::CeOsVersionInfo& info);
  std::u16string Wide(std::string_view text) const;
  std::string Narrow(std::u16string_view text) const;
  // A device text: cut at the bytes returned, the first NUL and 8192 units.
  std::string DeviceText(const std::uint8_t* data, std::size_t bytes) const;
  std::optional<std::string> QueryString(platform::device::CeKey key, const std::u16string& name);
  std::optional<std::uint32_t> QueryDword(platform::device::CeKey key, const std::u16string& name);
  bool CopyChunks(platform::device::CeHandle deviceSource, platform::fs::File* desktopSource,
                  platform::device::CeHandle deviceTarget, platform::fs::File* desktopTarget, std::uint32_t count);

  RapiToolOptions options_;
  bool connecting_ = false;
  bool connected_ = false;
  std::string devicePlatform_;
  std::string deviceSerial_;
  bool isXScale_ = false;
  platform::device::CeHandle file_ = platform::device::kInvalidHandle;
  std::uint32_t key_ = kNoKey;
  std::vector<std::unique_ptr<TRapiDevice>> builds_;
  platform::dll::Library library_;
  std::unique_ptr<Api> api_;
};

}  // namespace setup::device
