/*
 * Drives a Windows CE device from the desktop through rapi.dll, whose functions are looked up by
 * name once into a table and fetched per call with the RAPI macro, so any missing function makes
 * its caller return false or nothing. Connect starts the remote API, waits on its event while
 * pumping the user interface, and then runs the probe program to learn the device's platform,
 * serial and XScale flag. The build list chooses a named build by processor bit, excluded
 * platforms and OS version. The file and registry calls share one open device file (file_) and one
 * open key (key_), which must be opened first and are forgotten on Disconnect. Every device call
 * first requires connected_.
 */
#include "setup/device/rapitool.h"

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/text/text.h"
#include "platform/text/utf16le.h"

namespace setup::device {

namespace fs = platform::fs;
using namespace platform::device;

namespace {

// The binding table: every name looked up in rapi.dll, in this order. Only some are called.
constexpr const char* kBindingNames[] = {
    "CeRapiInit", "CeRapiInitEx", "CeRapiUninit", "CeFindAllFiles", "RapiFreeBuffer", "CeCreateDatabase",
    "CeDeleteDatabase", "CeDeleteRecord", "CeFindFirstDatabase", "CeFindNextDatabase", "CeOidGetInfo",
    "CeOpenDatabase", "CeReadRecordProps", "CeSeekDatabase", "CeSetDatabaseInfo", "CeWriteRecordProps",
    "CeFindFirstFile", "CeFindNextFile", "CeFindClose", "CeGetFileAttributes", "CeSetFileAttributes", "CeCreateFile",
    "CeReadFile", "CeWriteFile", "CeCloseHandle", "CeFindAllDatabases", "CeGetLastError", "GetRapiError",
    "CeSetFilePointer", "CeSetEndOfFile", "CeCreateDirectory", "CeRemoveDirectory", "CeCreateProcess", "CeMoveFile",
    "CeCopyFile", "CeDeleteFile", "CeGetFileSize", "CeRegOpenKeyEx", "CeRegEnumKeyEx", "CeRegCreateKeyEx",
    "CeRegCloseKey", "CeRegDeleteKey", "CeRegEnumValue", "CeRegDeleteValue", "CeRegQueryInfoKey", "CeRegQueryValueEx",
    "CeRegSetValueEx", "CeGetStoreInformation", "CeGetSystemMetrics", "CeGetDesktopDeviceCaps", "CeGetSystemInfo",
    "CeSHCreateShortcut", "CeSHGetShortcutTarget", "CeCheckPassword", "CeGetFileTime", "CeSetFileTime",
    "CeGetVersionEx", "CeGetWindow", "CeGetWindowLong", "CeGetWindowText", "CeGetClassName", "CeGlobalMemoryStatus",
    "CeGetSystemPowerStatusEx"};
// Sizes Api::entry, so the table and the addresses stay index-aligned; a name used with RAPI that
// is not in the table gets null from Get.
constexpr std::size_t kBindingCount = std::size(kBindingNames);

// Used three ways: DeviceText cuts texts at 8192 units, QueryString and GetOwnerInfo read into at
// least 16384 bytes, and WriteDeviceString keeps at most 8191 units before the NUL.
constexpr std::size_t kTextUnits = 8192;          // the buffer for texts read from the device
// QueryString and GetOwnerInfo give up when the first query reports more than 1 MiB.
constexpr std::size_t kLargestValue = 1u << 20;   // a longer value is not read at all
constexpr std::uint32_t kPiece = 8192;            // CopyChunks' piece
// ReadVersion stores this in the major version before the call; if it is still there afterwards,
// the call is taken as not answered even when it reported success.
constexpr std::uint32_t kVersionPreset = 1000000;  // a major version no device has
// The Win32 registry type codes REG_SZ, REG_BINARY and REG_DWORD.
constexpr std::uint32_t kRegSz = 1, kRegBinary = 3, kRegDword = 4;
// The Win32 CreateFile access, share, disposition and attribute values, as the device's
// CeCreateFile takes them.
constexpr std::uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr std::uint32_t kShareRead = 1, kShareWrite = 2;
constexpr std::uint32_t kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4;
constexpr std::uint32_t kNormal = 0x80;

// The probe's path in the device's root folder; it is deleted again on every path out of RunProbe
// once it has been created.
const char16_t* kProbeFile = u"\\qLN.exe";
// Must match the key the probe writes its report under; the parent is deleted after it during
// clean-up.
const char16_t* kReportKey = u"Software\\ZR\\Quillon";
const char16_t* kReportParent = u"Software\\ZR";

// CloseDeviceKey uses this because OpenDeviceKey with an empty key name stores the root itself in
// key_, and a root is not a handle to close.
bool IsPredefined(std::uint32_t key) {
  return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// A decimal part of a version text; anything that is no number counts as 0.
std::int32_t VersionPart(std::string_view part) {
  // Accepts one leading sign; a sign alone, an empty text or any non-digit gives 0. Values clamp
  // at 0x7FFFFFFF, so "99999999999" gives 2147483647 and "-3" gives -3.
  std::size_t i = 0;
  bool negative = false;
  if (i < part.size() && (part[i] == '-' || part[i] == '+')) negative = part[i++] == '-';
  if (i == part.size()) return 0;
  std::int64_t v = 0;
  for (; i < part.size(); ++i) {
    if (part[i] < '0' || part[i] > '9') return 0;
    v = std::min<std::int64_t>(v * 10 + (part[i] - '0'), 0x7FFFFFFF);
  }
  return static_cast<std::int32_t>(negative ? -v : v);
}

// "major.minor": the text before the first point, and between it and a second point (or the end).
std::pair<std::int32_t, std::int32_t> SplitVersion(std::string_view text) {
  // Text after a second point is ignored: "4.20.1" gives {4, 20}, "5" gives {5, 0}, ".3" gives {0,
  // 3} and "" gives {0, 0}.
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {VersionPart(text), 0};
  std::string_view rest = text.substr(dot + 1);
  return {VersionPart(text.substr(0, dot)), VersionPart(rest.substr(0, rest.find('.')))};
}

// Byte-wise comparison through std::tolower, so only single-byte letters fold; lengths must match
// first.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Only spaces and tabs are trimmed; a piece of nothing but blanks becomes empty.
std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

// The build's excluded list is comma-separated. Each piece is trimmed and normalized, and its
// trailing digits are stripped. The device is then rejected when its normalized platform equals
// that base or the base followed by 1 to 50. For example, the piece "Pocket PC 2" becomes
// "POCKETPC", which excludes "Pocket PC", "POCKETPC3" and "POCKETPC50" but not "POCKETPC51". Empty
// pieces and an empty list exclude nothing.
bool PlatformPasses(const TRapiDevice& build, const std::string& devicePlatform) {
  const std::string device = NormalizePlatform(devicePlatform);
  std::string_view list = build.ExcludedPlatforms;
  while (true) {
    std::size_t comma = list.find(',');
    std::string piece = Trim(list.substr(0, comma));
    if (!piece.empty()) {
      std::string base = NormalizePlatform(piece);
      while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.pop_back();
      if (device == base) return false;
      for (int n = 1; n <= 50; ++n) {
        if (device == base + std::to_string(n)) return false;
      }
    }
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// Groups the processor types into the four probe slots RunProbe chooses from.
enum class Family { None, Arm, Mips, Sh3, Sh4 };

// The same type codes ProcessorName names: the ARM and StrongARM codes share one slot, as do the
// three MIPS codes. Anything else, including -1 when no type could be read, gives None, and then
// no probe is written.
Family ProcessorFamily(int type) {
  switch (type) {
    case 1824: case 2080: case 2336: case 2577: return Family::Arm;
    case 2000: case 3000: case 4000: return Family::Mips;
    case 10003: return Family::Sh3;
    case 10005: return Family::Sh4;
    default: return Family::None;
  }
}

}  // namespace

// Empty for a type outside the table.
std::string ProcessorName(int type) {
  switch (type) {
    case 1824: return "ARM720";
    case 2080: return "ARM820";
    case 2336: return "ARM920";
    case 10003: return "SH3";
    case 10005: return "SH4";
    case 2000: return "MIPS2000";
    case 3000: return "MIPS3000";
    case 4000: return "MIPS4000";
    case 2577: return "STRONGARM";
    default: return {};
  }
}

// The bit position in a build's ProcessorSet and ExtraProcessorSet. For example, 2336 gives 3, so
// it tests mask 0x8. An unknown type gives 0 and so tests bit 0.
int ProcessorIndex(int type) {
  switch (type) {
    case 1824: return 1;
    case 2080: return 2;
    case 2336: return 3;
    case 10003: return 4;
    case 10005: return 5;
    case 2000: return 6;
    case 3000: return 7;
    case 4000: return 8;
    case 2577: return 9;
    default: return 0;
  }
}

// Uppercases and removes spaces only, so "Pocket PC" and "pocketpc" both become "POCKETPC"; tabs
// and other characters stay.
std::string NormalizePlatform(std::string_view platform) {
  std::string out;
  for (char c : platform) {
    if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// One address per binding name, in table order; every entry stays null until Bind has loaded the
// library.
struct TRapiTool::Api {
  std::array<void*, kBindingCount> entry{};

  // A linear search by name, with the address cast to the function type F; a name outside the
  // table gives null.
  template <typename F>
  F Get(std::string_view name) const {
    for (std::size_t i = 0; i < kBindingCount; ++i) {
      if (name == kBindingNames[i]) return reinterpret_cast<F>(entry[i]);
    }
    return nullptr;
  }
};

// Pairs each lookup name with its type nameFn through token pasting, so the type and the looked-up
// name cannot drift apart.
#define RAPI(name) api_->Get<name##Fn>(#name)

// Binds at once; if that fails, the table stays null, and Connect, CheckDevice and Disconnect
// retry Bind when they find their function missing.
TRapiTool::TRapiTool(RapiToolOptions options) : options_(std::move(options)), api_(std::make_unique<Api>()) { Bind(); }

// The file and key are closed before disconnecting because both close calls need connected_ to
// still be true.
TRapiTool::~TRapiTool() {
  CloseDeviceFile();
  CloseDeviceKey();
  Disconnect();
}

// Does nothing more once the library is loaded. Without a desktop machine or rapi.dll it returns
// false. Otherwise every entry is filled with whatever Library::Function gives for its name.
bool TRapiTool::Bind() {
  if (library_.IsLoaded()) return true;
  if (!options_.desktop) return false;
  auto library = platform::dll::Library::Load(*options_.desktop, u"rapi.dll");
  if (!library) return false;
  library_ = std::move(*library);
  for (std::size_t i = 0; i < kBindingCount; ++i) api_->entry[i] = library_.Function(kBindingNames[i]);
  return true;
}

// Called during both waits and after each piece CopyChunks moves, so a long transfer does not
// freeze the caller's interface.
void TRapiTool::Pump() {
  if (options_.pumpEvents) options_.pumpEvents();
}

// Without a trace callback, lines go to standard error with the prefix "setup: ".
void TRapiTool::Trace(const std::string& line) {
  if (options_.trace)
    options_.trace(line);
  else
    std::cerr << "setup: " << line << "\n";
}

// All conversions between script text and device text use the code page from the options.
std::u16string TRapiTool::Wide(std::string_view text) const { return platform::text::AnsiToWide(text, options_.codePage); }
std::string TRapiTool::Narrow(std::u16string_view text) const {
  return platform::text::WideToAnsi(text, options_.codePage);
}

// Decodes UTF-16LE bytes and keeps the units before the first NUL, at most 8192 of them, then
// narrows them to the code page.
std::string TRapiTool::DeviceText(const std::uint8_t* data, std::size_t bytes) const {
  std::u16string units = platform::text::FromUtf16Le(std::span<const std::uint8_t>(data, bytes));
  units.resize(std::min<std::size_t>({units.find(u'\0'), units.size(), kTextUnits}));
  return Narrow(units);
}

// --- the connection ---

bool TRapiTool::ReadVersion(CeOsVersionInfo& info) {
  // The structure is zeroed and sized as the API expects. The result is true only when the
  // function exists, reports success, and overwrote the preset major version.
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  info.dwMajorVersion = kVersionPreset;
  auto getVersion = RAPI(CeGetVersionEx);
  return getVersion && getVersion(&info) && info.dwMajorVersion != kVersionPreset;
}

// When connected, this pings with a version query and drops the connection if there is no answer.
// Otherwise it makes a quick start without waiting for the connection event and tries one version
// query. It then sets connected_ only so that Disconnect will call CeRapiUninit, which means it
// always ends disconnected. The result says whether the device answered.
bool TRapiTool::CheckDevice() {
  if (connected_) {
    CeOsVersionInfo info;
    const bool answered = ReadVersion(info);
    if (!answered) Disconnect();
    return answered;
  }
  // Bind is retried here for the case where rapi.dll could not be loaded when the object was
  // built.
  if (!RAPI(CeRapiInitEx) && !Bind()) return false;
  auto initEx = RAPI(CeRapiInitEx);
  if (!initEx) return false;
  RapiInit init{sizeof(RapiInit), 0, S_OK};
  initEx(&init);  // the event is not waited for: a device that answers at once is there
  bool answered = false;
  // Only an outright E_FAIL skips the version query; any other start result still gets a chance to
  // answer.
  if (init.hrRapiInit != E_FAIL) {
    CeOsVersionInfo info;
    answered = ReadVersion(info);
  }
  connected_ = true;
  Disconnect();
  return answered;
}

// connecting_ is set during the wait, where Pump runs the interface; a nested Connect arriving
// through that pump returns false instead of starting a second attempt.
bool TRapiTool::Connect(bool skipCheck) {
  if (connecting_) return false;
  if (connected_) return true;
  if (!skipCheck && !CheckDevice()) return false;
  if (!RAPI(CeRapiInitEx) && !Bind()) return false;
  auto initEx = RAPI(CeRapiInitEx);
  if (!initEx) return false;
  // ConnectProgress gets false once the attempt really starts, and true on every exit after that
  // point; the early returns above send nothing.
  auto progress = [this](bool ended) {
    if (ConnectProgress) ConnectProgress(ended);
  };
  progress(false);
  RapiInit init{sizeof(RapiInit), 0, S_OK};
  // A negative HRESULT is a failure to start, so there is no event to wait for.
  if (initEx(&init) < 0) {
    progress(true);
    return false;
  }
  // Wait for the connection's event, keeping the user interface alive, up to the bound.
  connecting_ = true;
  // Each poll on the event handle lasts at most 20 ms, so Pump runs at least that often. Past the
  // deadline the timeout clamps to 0. POLLERR or POLLNVAL ends the wait unsignalled.
  const auto deadline = std::chrono::steady_clock::now() + options_.waitBound;
  bool signalled = false;
  while (true) {
    Pump();
    pollfd event{static_cast<int>(init.heRapiInit), POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (poll(&event, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 20))) > 0) {
      signalled = (event.revents & POLLIN) != 0;
      if (signalled || (event.revents & (POLLERR | POLLNVAL))) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  connecting_ = false;
  // A timeout and a refused start are traced differently, but both undo the start with
  // CeRapiUninit and report the end of progress.
  if (!signalled || init.hrRapiInit < 0) {
    if (!signalled) {
      Trace("device: no connection within " + std::to_string(options_.waitBound.count()) + " ms; the attempt ends");
    } else {
      Trace("device: the connection was refused");
    }
    if (auto uninit = RAPI(CeRapiUninit)) uninit();
    progress(true);
    return false;
  }
  connected_ = true;
  // When the probe reports without a platform, or RunProbe gives up early and returns true, the
  // connection stays open but Connect still returns false because devicePlatform_ is empty.
  if (!RunProbe()) Disconnect();  // the probe never reported: the attempt ends as a failure
  progress(true);
  return connected_ && !devicePlatform_.empty();
}

// Not connected counts as success. connected_ is cleared even when the uninit call reports E_FAIL.
bool TRapiTool::Disconnect() {
  if (!connected_) return true;
  if (!RAPI(CeRapiUninit) && !Bind()) return false;
  auto uninit = RAPI(CeRapiUninit);
  if (!uninit) return false;
  const HResult hr = uninit();
  connected_ = false;
  // The connection's handles went with it.
  file_ = kInvalidHandle;
  key_ = kNoKey;
  return hr != E_FAIL;
}

// Copies the probe build for the device's processor to the device, starts it and reads its
// report. False only when the report did not come within the bound.
bool TRapiTool::RunProbe() {
  // Earlier results are cleared first, so any early return leaves the platform and serial empty
  // and the XScale flag false.
  isXScale_ = false;
  devicePlatform_.clear();
  deviceSerial_.clear();
  auto createFile = RAPI(CeCreateFile);
  auto writeFile = RAPI(CeWriteFile);
  auto closeHandle = RAPI(CeCloseHandle);
  auto deleteFile = RAPI(CeDeleteFile);
  auto createProcess = RAPI(CeCreateProcess);
  auto createKey = RAPI(CeRegCreateKeyEx);
  auto query = RAPI(CeRegQueryValueEx);
  auto deleteValue = RAPI(CeRegDeleteValue);
  auto closeKey = RAPI(CeRegCloseKey);
  auto deleteKey = RAPI(CeRegDeleteKey);
  // Returning true here is not a timeout, so Connect keeps the connection, yet it fails because no
  // platform was learned.
  if (!createFile || !writeFile || !closeHandle || !deleteFile || !createProcess || !createKey || !query) {
    Trace("device: the remote API lacks the calls the probe needs");
    return true;
  }
  // The file is created and truncated before the image is chosen; every later failure deletes it
  // again.
  CeHandle file = createFile(kProbeFile, kGenericWrite, 0, nullptr, kCreateAlways, kNormal, 0);
  if (file == kInvalidHandle) return true;
  std::string_view image;
  // An unknown processor, or a type of -1 when the query is unavailable, leaves the image empty.
  switch (ProcessorFamily(GetProcessorType())) {
    case Family::Arm: image = options_.probes[kProbeArm]; break;
    case Family::Mips: image = options_.probes[kProbeMips]; break;
    case Family::Sh3: image = options_.probes[kProbeSh3]; break;
    case Family::Sh4: image = options_.probes[kProbeSh4]; break;
    case Family::None: break;
  }
  // No probe for this processor (or none carried), or a failed write: nothing to start, and
  // no file is left behind.
  std::uint32_t written = 0;
  // Only a complete write of the whole image counts; a short write is treated like no probe.
  const bool wrote = !image.empty() && writeFile(file, image.data(), static_cast<std::uint32_t>(image.size()),
                                                 &written, nullptr) && written == image.size();
  closeHandle(file);
  // CeCreateProcess returns nonzero on success; the probe runs on its own, and this side only
  // watches the registry.
  if (!wrote || !createProcess(kProbeFile, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr)) {
    deleteFile(kProbeFile);
    return true;
  }
  CeKey key = kNoKey;
  std::uint32_t disposition = 0;
  // The report key is opened, or created if the probe has not made it yet, so it can be polled; a
  // nonzero result is an error.
  if (createKey(HKEY_LOCAL_MACHINE, kReportKey, 0, nullptr, 0, 0, nullptr, &key, &disposition) != 0) {
    deleteFile(kProbeFile);
    return true;
  }
  // The probe writes "Finished" last; look for it with a short pause between looks.
  const auto deadline = std::chrono::steady_clock::now() + options_.waitBound;
  bool finished = false;
  while (true) {
    std::uint32_t size = 0;
    // A size-only query is enough: the presence of "Finished" means the other values are already
    // written.
    if (query(key, u"Finished", nullptr, nullptr, nullptr, &size) == 0) {
      finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    Pump();
    std::this_thread::sleep_for(options_.pollPause);
  }
  if (finished) {
    // Each value is optional, matching the probe's report, which writes Platform and Serial only
    // when it has them.
    if (auto platform = QueryString(key, u"Platform")) devicePlatform_ = *platform;
    if (auto serial = QueryString(key, u"Serial")) deviceSerial_ = *serial;
    // Only exactly 1 sets the flag; a missing value or any other number leaves it false.
    if (auto xscale = QueryDword(key, u"XScale")) isXScale_ = *xscale == 1;
  } else {
    Trace("device: the probe did not report within " + std::to_string(options_.waitBound.count()) +
          " ms; the attempt ends");
  }
  // Clean-up runs whether or not the report came; the value, close and delete calls are optional,
  // and each step is skipped when its function is missing.
  if (deleteValue) {
    for (const char16_t* name : {u"Finished", u"Platform", u"Serial", u"XScale"}) deleteValue(key, name);
  }
  if (closeKey) closeKey(key);
  if (deleteKey) {
    // The report key goes before its parent, because a key can only be removed once it has no
    // subkeys under it.
    deleteKey(HKEY_LOCAL_MACHINE, kReportKey);
    deleteKey(HKEY_LOCAL_MACHINE, kReportParent);
  }
  deleteFile(kProbeFile);
  return finished;
}

// The first query asks only for the size and rejects anything over 1 MiB. The second reads into a
// buffer of at least 16384 bytes, so short strings always fit. The byte count returned is clamped
// to the buffer before it is decoded.
std::optional<std::string> TRapiTool::QueryString(CeKey key, const std::u16string& name) {
  auto query = RAPI(CeRegQueryValueEx);
  if (!query) return std::nullopt;
  std::uint32_t type = kRegSz, size = 0;
  if (query(key, name.c_str(), nullptr, &type, nullptr, &size) != 0 || size > kLargestValue) return std::nullopt;
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(size, kTextUnits * 2), 0);
  std::uint32_t got = static_cast<std::uint32_t>(buffer.size());
  if (query(key, name.c_str(), nullptr, &type, buffer.data(), &got) != 0) return std::nullopt;
  return DeviceText(buffer.data(), std::min<std::size_t>(got, buffer.size()));
}

// The value must be exactly 4 bytes in both queries. The bytes are assembled little-endian, and
// the top byte is widened before the 24-bit shift so the int arithmetic cannot overflow.
std::optional<std::uint32_t> TRapiTool::QueryDword(CeKey key, const std::u16string& name) {
  auto query = RAPI(CeRegQueryValueEx);
  if (!query) return std::nullopt;
  std::uint32_t type = kRegDword, size = 0;
  if (query(key, name.c_str(), nullptr, &type, nullptr, &size) != 0 || size != 4) return std::nullopt;
  std::uint8_t data[4] = {};
  size = 4;
  if (query(key, name.c_str(), nullptr, &type, data, &size) != 0 || size != 4) return std::nullopt;
  return static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24);
}

// --- what the device says about itself ---

bool TRapiTool::GetOwnerInfo(int which, std::string& text) {
  // which 0 takes the text at the start of the binary Owner value, and which 1 takes the text at
  // byte 72 on OS major 3 or later, else at byte 66. The Owner key is opened with a create call,
  // so it is made if it is missing.
  text.clear();
  if (!connected_ || which < 0 || which > 1) return false;
  auto createKey = RAPI(CeRegCreateKeyEx);
  auto query = RAPI(CeRegQueryValueEx);
  auto closeKey = RAPI(CeRegCloseKey);
  CeKey key = kNoKey;
  std::uint32_t disposition = 0;
  if (!createKey || !query || createKey(HKEY_CURRENT_USER, u"ControlPanel\\Owner", 0, nullptr, 0, 0, nullptr, &key,
                                        &disposition) != 0) {
    return false;
  }
  CeOsVersionInfo version;
  // The result is not checked. A failed query leaves the preset major version in place, which is
  // at least 3, so the offset becomes 72.
  ReadVersion(version);
  bool ok = false;
  std::uint32_t type = kRegBinary, size = 0;
  if (query(key, u"Owner", nullptr, &type, nullptr, &size) == 0 && size <= kLargestValue) {
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(size, kTextUnits * 2), 0);
    std::uint32_t got = static_cast<std::uint32_t>(buffer.size());
    if (query(key, u"Owner", nullptr, &type, buffer.data(), &got) == 0) {
      ok = true;
      got = std::min<std::uint32_t>(got, static_cast<std::uint32_t>(buffer.size()));
      const std::size_t offset = which == 0 ? 0 : version.dwMajorVersion >= 3 ? 72 : 66;
      // An Owner value shorter than the offset still returns true, but with empty text.
      if (offset < got) text = DeviceText(buffer.data() + offset, got - offset);
    }
  }
  if (closeKey) closeKey(key);
  return ok;
}

// which 0 gives the major, 1 the minor, and 2 both joined with a point; for example 4 and 20 give
// "4.20".
bool TRapiTool::GetOSVersion(int which, std::string& text) {
  text.clear();
  CeOsVersionInfo info;
  if (!connected_ || which < 0 || which > 2 || !ReadVersion(info)) return false;
  text = which == 0   ? std::to_string(info.dwMajorVersion)
         : which == 1 ? std::to_string(info.dwMinorVersion)
                      : std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
  return true;
}

// -1 when not connected or the call is missing. The structure is zeroed first, so a query that
// fills nothing gives type 0, which no table above knows.
int TRapiTool::GetProcessorType() {
  auto getInfo = RAPI(CeGetSystemInfo);
  if (!connected_ || !getInfo) return -1;
  CeSystemInfo info{};
  getInfo(&info);
  return static_cast<int>(info.dwProcessorType);
}

// bytes is left untouched on failure; it holds the store's free size in bytes.
bool TRapiTool::GetFreeStoreSpace(std::uint32_t& bytes) {
  auto getStore = RAPI(CeGetStoreInformation);
  CeStoreInformation info{};
  if (!connected_ || !getStore || !getStore(&info)) return false;
  bytes = info.dwFreeSize;
  return true;
}

bool TRapiTool::IsAppInstalled(const std::string& company, const std::string& application) {
  auto createKey = RAPI(CeRegCreateKeyEx);
  auto closeKey = RAPI(CeRegCloseKey);
  if (!connected_ || !createKey) return false;
  CeKey key = kNoKey;
  std::uint32_t disposition = 0;
  const std::u16string path = u"Software\\Apps\\" + Wide(company + " " + application);
  if (createKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, &disposition) != 0) return false;
  auto installed = QueryDword(key, u"Instl");
  if (closeKey) closeKey(key);
  return installed && *installed == 1;
}

// --- device builds ---

void TRapiTool::AddDeviceBuild(const std::string& name, const std::string& excludedPlatforms,
                               std::uint32_t processorSet, std::uint32_t extraProcessorSet,
                               const std::string& minVersion, const std::string& maxVersion) {
  // The processor sets keep only their low 16 bits, which is why the bit tests skip indexes above
  // 15; the version bounds are parsed by SplitVersion.
  auto build = std::make_unique<TRapiDevice>();
  build->Name = name;
  build->ExcludedPlatforms = excludedPlatforms;
  build->ProcessorSet = static_cast<std::uint16_t>(processorSet & 0xFFFF);
  build->ExtraProcessorSet = static_cast<std::uint16_t>(extraProcessorSet & 0xFFFF);
  std::tie(build->MinMajor, build->MinMinor) = SplitVersion(minVersion);
  std::tie(build->MaxMajor, build->MaxMinor) = SplitVersion(maxVersion);
  builds_.push_back(std::move(build));
}

// ReadDeviceBuilds reports bad data by throwing. On failure the current list is unchanged, and
// with apply false the records are only checked.
bool TRapiTool::LoadDeviceBuilds(package::BinaryReader& in, bool apply) {
  std::vector<package::TRapiDeviceRecord> records;
  try {
    records = package::ReadDeviceBuilds(in);
  } catch (const std::exception&) {
    return false;
  }
  if (apply) SetDeviceBuilds(records);
  return true;
}

// Replaces the whole list in record order; later records are the ones searched first.
void TRapiTool::SetDeviceBuilds(const std::vector<package::TRapiDeviceRecord>& records) {
  builds_.clear();
  for (const auto& r : records) {
    AddDeviceBuild(r.name, r.excludedPlatforms, r.processorSet, r.extraProcessorSet, r.minVersion, r.maxVersion);
  }
}

// Appends to out without clearing it. The layout is a little-endian u32 count, then for each
// build: name, excluded list, the two sets as u32, then the minimum and maximum versions as
// "major.minor", each text NUL-terminated.
void TRapiTool::SaveDeviceBuilds(std::string& out) const {
  auto u32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto text = [&out](const std::string& s) {
    // Text is cut at any embedded NUL so the terminator stays unambiguous; versions are
    // re-rendered, so a loaded "4" is saved as "4.0".
    out.append(s.data(), std::min(s.size(), s.find('\0')));
    out += '\0';
  };
  u32(static_cast<std::uint32_t>(builds_.size()));
  for (const auto& b : builds_) {
    text(b->Name);
    text(b->ExcludedPlatforms);
    u32(b->ProcessorSet);
    u32(b->ExtraProcessorSet);
    text(std::to_string(b->MinMajor) + "." + std::to_string(b->MinMinor));
    text(std::to_string(b->MaxMajor) + "." + std::to_string(b->MaxMinor));
  }
}

// Searches from the newest entry. An entry fits when its name matches without regard to case, its
// processor bit is set, the platform is not excluded, and the version is within bounds. An
// unreadable version counts as 0.0.
bool TRapiTool::BuildFitsDevice(const std::string& name) {
  if (!connected_) return false;
  const int index = ProcessorIndex(GetProcessorType());
  CeOsVersionInfo version;
  const bool haveVersion = ReadVersion(version);
  const std::int64_t major = haveVersion ? version.dwMajorVersion : 0;
  const std::int64_t minor = haveVersion ? version.dwMinorVersion : 0;
  const std::string platform = DevicePlatform();
  for (auto it = builds_.rbegin(); it != builds_.rend(); ++it) {
    const TRapiDevice& b = **it;
    if (!EqualsNoCase(b.Name, name)) continue;
    if (index > 15 || !(b.ProcessorSet & (1u << index))) continue;
    if (!PlatformPasses(b, platform)) continue;
    // Major and minor are each held against their own bounds.
    if (major < b.MinMajor || minor < b.MinMinor || major > b.MaxMajor || minor > b.MaxMinor) continue;
    return true;
  }
  return false;
}

// Each entry's name is tried newest first, and the first one with any fitting entry of that name
// is returned; name is empty when none fits.
bool TRapiTool::FindDeviceBuild(std::string& name) {
  name.clear();
  for (auto it = builds_.rbegin(); it != builds_.rend(); ++it) {
    if (BuildFitsDevice((*it)->Name)) {
      name = (*it)->Name;
      return true;
    }
  }
  return false;
}

// Reads ExtraProcessorSet from the newest entry whose name equals the found name exactly,
// including case.
bool TRapiTool::BuildHasExtraProcessor() {
  std::string name;
  if (!FindDeviceBuild(name)) return false;
  const int index = ProcessorIndex(GetProcessorType());
  for (auto it = builds_.rbegin(); it != builds_.rend(); ++it) {
    if ((*it)->Name == name) return index <= 15 && ((*it)->ExtraProcessorSet & (1u << index));
  }
  return false;
}

// --- device files ---

bool TRapiTool::RunDeviceProgram(const std::string& program, const std::string& arguments) {
  // Empty arguments are passed as null; CeCreateProcess returns nonzero on success.
  auto createProcess = RAPI(CeCreateProcess);
  if (!connected_ || !createProcess) return false;
  const std::u16string path = Wide(program), args = Wide(arguments);
  return createProcess(path.c_str(), args.empty() ? nullptr : args.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                       nullptr, nullptr) != 0;
}

// what 0 tests whether the file opens for reading. what 4 gives its low 32-bit size, or 0 with
// true when it cannot be opened. 1 gives the extension, 2 the file name, and 3 the folder with its
// trailing backslash, or "\" when the path has none. For "\Windows\a.b.txt" these are ".txt",
// "a.b.txt" and "\Windows\". Even the pure text cases require a connection.
bool TRapiTool::DeviceFileInfo(const std::string& path, int what, std::string& text, std::uint32_t& size) {
  text.clear();
  size = 0;
  if (!connected_) return false;
  const std::size_t slash = path.find_last_of('\\');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  switch (what) {
    case 0:
    case 4: {
      auto createFile = RAPI(CeCreateFile);
      auto closeHandle = RAPI(CeCloseHandle);
      auto getSize = RAPI(CeGetFileSize);
      if (!createFile || !closeHandle) return false;
      const std::u16string wide = Wide(path);
      CeHandle file = createFile(wide.c_str(), kGenericRead, kShareRead, nullptr, kOpenExisting, kNormal, 0);
      if (file == kInvalidHandle) return what == 4;  // the size of a file that cannot be opened is 0
      if (what == 4 && getSize) {
        std::uint32_t high = 0;
        const std::uint32_t low = getSize(file, &high);
        size = low == 0xFFFFFFFFu ? 0 : low;
      }
      closeHandle(file);
      return true;
    }
    case 1: {  // the extension of the file name, with its point
      const std::size_t dot = path.find_last_of('.');
      // The point must lie in the file name itself, so "\x.y\file" has no extension rather than
      // ".y\file".
      if (dot != std::string::npos && dot >= nameAt) text = path.substr(dot);
      return true;
    }
    case 2:
      text = path.substr(nameAt);
      return true;
    case 3:
      text = slash == std::string::npos ? "\\" : path.substr(0, slash + 1);
      return true;
    default:
      return false;
  }
}

// Any match of CeFindFirstFile counts, so a wildcard pattern exists when anything matches it.
bool TRapiTool::DevicePathExists(const std::string& path) {
  auto findFirst = RAPI(CeFindFirstFile);
  auto findClose = RAPI(CeFindClose);
  if (!connected_ || !findFirst) return false;
  CeFindData data{};
  const std::u16string wide = Wide(path);
  CeHandle find = findFirst(wide.c_str(), &data);
  if (find == kInvalidHandle) return false;
  if (findClose) findClose(find);
  return true;
}

bool TRapiTool::CreateDeviceDir(const std::string& path) {
  auto create = RAPI(CeCreateDirectory);
  return connected_ && create && create(Wide(path).c_str(), nullptr);
}

bool TRapiTool::RemoveDeviceDir(const std::string& path) {
  auto remove = RAPI(CeRemoveDirectory);
  return connected_ && remove && remove(Wide(path).c_str());
}

// Only one device file is open at a time, so the previous one is closed first. OPEN_ALWAYS creates
// a missing file. A nonzero signature must equal the first four bytes read little-endian. A new
// empty file therefore fails the check while its handle stays open.
bool TRapiTool::OpenDeviceFile(const std::string& path, std::uint32_t signature) {
  if (!connected_) return false;
  CloseDeviceFile();
  auto createFile = RAPI(CeCreateFile);
  if (!createFile) return false;
  file_ = createFile(Wide(path).c_str(), kGenericRead | kGenericWrite, kShareRead | kShareWrite, nullptr, kOpenAlways,
                     kNormal, 0);
  if (file_ == kInvalidHandle) return false;
  if (signature == 0) return true;
  std::uint8_t first[4] = {};
  // The file stays open (at position 4) even when its signature differs.
  return ReadDeviceFile(first, 4) &&
         static_cast<std::uint32_t>(first[0] | first[1] << 8 | first[2] << 16 |
                                    static_cast<std::uint32_t>(first[3]) << 24) == signature;
}

// The handle is forgotten even when closing fails or the connection is gone.
bool TRapiTool::CloseDeviceFile() {
  if (file_ == kInvalidHandle) return true;
  auto closeHandle = RAPI(CeCloseHandle);
  const bool ok = connected_ && closeHandle && closeHandle(file_);
  file_ = kInvalidHandle;
  return ok;
}

// Succeeds only when exactly count bytes arrive; a negative count is rejected before the cast.
bool TRapiTool::ReadDeviceFile(void* buffer, std::int32_t count) {
  auto read = RAPI(CeReadFile);
  if (!connected_ || !read || file_ == kInvalidHandle || count < 0) return false;
  std::uint32_t got = 0;
  return read(file_, buffer, static_cast<std::uint32_t>(count), &got, nullptr) &&
         got == static_cast<std::uint32_t>(count);
}

// Reads at most 1 MiB per call, and a short read is not an error: at the end of the file the
// result is shorter, or empty.
std::optional<std::string> TRapiTool::ReadDeviceFileUpTo(std::uint32_t count) {
  auto read = RAPI(CeReadFile);
  if (!connected_ || !read || file_ == kInvalidHandle) return std::nullopt;
  std::string bytes(std::min<std::uint32_t>(count, 1u << 20), '\0');
  std::uint32_t got = 0;
  if (!read(file_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &got, nullptr)) return std::nullopt;
  bytes.resize(std::min<std::size_t>(got, bytes.size()));
  return bytes;
}

bool TRapiTool::WriteDeviceFile(const void* buffer, std::int32_t count) {
  auto write = RAPI(CeWriteFile);
  if (!connected_ || !write || file_ == kInvalidHandle || count < 0) return false;
  std::uint32_t written = 0;
  return write(file_, buffer, static_cast<std::uint32_t>(count), &written, nullptr) &&
         written == static_cast<std::uint32_t>(count);
}

// Asks for the position with a zero move. Only the low 32 bits are read, and 0xFFFFFFFF is taken
// as failure.
bool TRapiTool::GetDeviceFilePos(std::uint32_t& position) {
  auto seek = RAPI(CeSetFilePointer);
  if (!connected_ || !seek || file_ == kInvalidHandle) return false;
  const std::uint32_t at = seek(file_, 0, nullptr, FILE_CURRENT);
  if (at == 0xFFFFFFFFu) return false;
  position = at;
  return true;
}

// Any other origin maps to the marker 99 and fails; offset is signed and measured from the chosen
// origin.
bool TRapiTool::SeekDeviceFile(int origin, std::int32_t offset) {
  auto seek = RAPI(CeSetFilePointer);
  if (!connected_ || !seek || file_ == kInvalidHandle) return false;
  // The script's origins: 0 start, 1 end, 2 current.
  const std::uint32_t method = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_END : origin == 2 ? FILE_CURRENT : 99;
  if (method == 99) return false;
  return seek(file_, offset, nullptr, method) != 0xFFFFFFFFu;
}

// The last argument 0 lets the copy overwrite an existing destination.
bool TRapiTool::CopyDeviceFile(const std::string& source, const std::string& destination) {
  auto copy = RAPI(CeCopyFile);
  return connected_ && copy && copy(Wide(source).c_str(), Wide(destination).c_str(), 0);
}

bool TRapiTool::DeleteDeviceFile(const std::string& path) {
  auto remove = RAPI(CeDeleteFile);
  return connected_ && remove && remove(Wide(path).c_str());
}

// Each side uses the desktop file when its pointer is given, else the device handle. count bytes
// move in pieces of at most 8192. A zero-byte read before count is reached, or any short write,
// fails the copy. A count of 0 copies nothing and succeeds.
bool TRapiTool::CopyChunks(CeHandle deviceSource, fs::File* desktopSource, CeHandle deviceTarget,
                           fs::File* desktopTarget, std::uint32_t count) {
  auto read = RAPI(CeReadFile);
  auto write = RAPI(CeWriteFile);
  if (!read || !write) return false;
  std::vector<char> piece(std::min(count, kPiece));
  std::uint32_t copied = 0;
  while (copied < count) {
    const std::uint32_t want = std::min<std::uint32_t>(static_cast<std::uint32_t>(piece.size()), count - copied);
    std::uint32_t got = 0;
    if (desktopSource) {
      auto n = desktopSource->Read(piece.data(), want);
      got = n ? static_cast<std::uint32_t>(*n) : 0;
    } else if (!read(deviceSource, piece.data(), want, &got, nullptr)) {
      got = 0;
    }
    if (got == 0 || got > want) return false;
    std::uint32_t put = 0;
    if (desktopTarget) {
      auto n = desktopTarget->Write(piece.data(), got);
      put = n ? static_cast<std::uint32_t>(*n) : 0;
    } else if (!write(deviceTarget, piece.data(), got, &put, nullptr)) {
      put = 0;
    }
    if (put < got) return false;
    copied += got;
    Pump();
  }
  return true;
}

// Files of 4 GiB or more are refused because the device calls take 32-bit counts. The device file
// is created and truncated before the copy, so a failed copy leaves it partly written. Both the
// copy and the close must succeed.
bool TRapiTool::UploadFile(const std::string& desktopPath, const std::string& devicePath) {
  auto createFile = RAPI(CeCreateFile);
  auto closeHandle = RAPI(CeCloseHandle);
  if (!connected_ || !createFile || !closeHandle || !options_.desktop) return false;
  const std::u16string from = Wide(desktopPath);
  if (!options_.desktop->FileExists(from)) return false;
  auto source = options_.desktop->Open(from, fs::GENERIC_READ, fs::FILE_SHARE_READ, fs::OPEN_EXISTING);
  if (!source) return false;
  auto size = source->Size();
  if (!size || *size > 0xFFFFFFFFu) return false;
  CeHandle target = createFile(Wide(devicePath).c_str(), kGenericWrite, 0, nullptr, kCreateAlways, kNormal, 0);
  if (target == kInvalidHandle) return false;
  const bool ok = CopyChunks(kInvalidHandle, &*source, target, nullptr, static_cast<std::uint32_t>(*size));
  const bool closed = closeHandle(target);
  return ok && closed;
}

// Only files whose size fits in 32 bits are copied. The desktop target's Close result counts
// toward success, and the device source is closed on every path after it was opened.
bool TRapiTool::DownloadFile(const std::string& devicePath, const std::string& desktopPath) {
  auto createFile = RAPI(CeCreateFile);
  auto closeHandle = RAPI(CeCloseHandle);
  auto getSize = RAPI(CeGetFileSize);
  if (!connected_ || !createFile || !closeHandle || !getSize || !options_.desktop) return false;
  if (!DevicePathExists(devicePath)) return false;
  CeHandle source = createFile(Wide(devicePath).c_str(), kGenericRead, kShareRead, nullptr, kOpenExisting, kNormal, 0);
  if (source == kInvalidHandle) return false;
  std::uint32_t high = 0;
  const std::uint32_t size = getSize(source, &high);
  bool ok = false;
  if (size != 0xFFFFFFFFu && high == 0) {
    auto target = options_.desktop->Open(Wide(desktopPath), fs::GENERIC_WRITE, 0, fs::CREATE_ALWAYS);
    if (target) {
      ok = CopyChunks(source, nullptr, kInvalidHandle, &*target, size);
      ok = target->Close().ok() && ok;
    }
  }
  closeHandle(source);
  return ok;
}

// --- the device registry ---

bool TRapiTool::OpenDeviceKey(std::uint32_t root, const std::string& key) {
  if (!connected_) return false;
  CloseDeviceKey();
  if (key.empty()) {
    key_ = root;
    return true;
  }
  auto createKey = RAPI(CeRegCreateKeyEx);
  if (!createKey) return false;
  CeKey opened = kNoKey;
  std::uint32_t disposition = 0;
  if (createKey(root, Wide(key).c_str(), 0, nullptr, 0, 0, nullptr, &opened, &disposition) != 0) return false;
  key_ = opened;
  return true;
}

// key_ is cleared before closing, so the key is forgotten even when the close fails.
bool TRapiTool::CloseDeviceKey() {
  if (key_ == kNoKey) return true;
  const std::uint32_t key = key_;
  key_ = kNoKey;
  if (IsPredefined(key)) return true;  // the predefined roots are never closed
  auto closeKey = RAPI(CeRegCloseKey);
  return connected_ && closeKey && closeKey(key) == 0;
}

// Works on root and key directly and does not touch key_.
bool TRapiTool::DeleteDeviceKey(std::uint32_t root, const std::string& key) {
  auto deleteKey = RAPI(CeRegDeleteKey);
  return connected_ && deleteKey && deleteKey(root, Wide(key).c_str()) == 0;
}

bool TRapiTool::DeleteDeviceValue(const std::string& name) {
  auto deleteValue = RAPI(CeRegDeleteValue);
  return connected_ && deleteValue && key_ != kNoKey && deleteValue(key_, Wide(name).c_str()) == 0;
}

// A size-only query against key_; the value's type does not matter.
bool TRapiTool::DeviceValueExists(const std::string& name) {
  auto query = RAPI(CeRegQueryValueEx);
  std::uint32_t size = 0;
  return connected_ && query && key_ != kNoKey && query(key_, Wide(name).c_str(), nullptr, nullptr, nullptr, &size) == 0;
}

// Returns 0 both for a missing value and when nothing is open.
std::uint32_t TRapiTool::DeviceValueType(const std::string& name) {
  auto query = RAPI(CeRegQueryValueEx);
  std::uint32_t type = 0, size = 0;
  if (!connected_ || !query || key_ == kNoKey || query(key_, Wide(name).c_str(), nullptr, &type, nullptr, &size) != 0) {
    return 0;
  }
  return type;
}

// Goes through QueryString, so the text is cut at the first NUL or after 8192 units.
bool TRapiTool::ReadDeviceString(const std::string& name, std::string& text) {
  text.clear();
  if (!connected_ || key_ == kNoKey) return false;
  auto value = QueryString(key_, Wide(name));
  if (!value) return false;
  text = *value;
  return true;
}

bool TRapiTool::ReadDeviceInteger(const std::string& name, std::uint32_t& value) {
  if (!connected_ || key_ == kNoKey) return false;
  auto v = QueryDword(key_, Wide(name));
  if (!v) return false;
  value = *v;
  return true;
}

bool TRapiTool::WriteDeviceString(const std::string& name, const std::string& text) {
  auto setValue = RAPI(CeRegSetValueEx);
  if (!connected_ || !setValue || key_ == kNoKey) return false;
  // Keeps at most 8191 units so that, with the NUL, the data fits the 8192 units the readers take.
  // The stored size includes the terminator's two bytes.
  std::u16string wide = Wide(text).substr(0, kTextUnits - 1);
  std::vector<std::uint8_t> data;
  platform::text::AppendUtf16Le(data, wide + u'\0');
  return setValue(key_, Wide(name).c_str(), 0, kRegSz, data.data(), static_cast<std::uint32_t>(data.size())) == 0;
}

bool TRapiTool::WriteDeviceInteger(const std::string& name, std::uint32_t value) {
  auto setValue = RAPI(CeRegSetValueEx);
  if (!connected_ || !setValue || key_ == kNoKey) return false;
  // Stored little-endian as a 4-byte REG_DWORD, the same order QueryDword reassembles.
  const std::uint8_t data[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return setValue(key_, Wide(name).c_str(), 0, kRegDword, data, 4) == 0;
}

}  // namespace setup::device
