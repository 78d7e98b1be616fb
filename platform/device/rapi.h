#pragma once
// The desktop remote API: the calls, records and numbers that the desktop library "rapi.dll"
// offers and that setup binds at run time by name. Our library (rapi.cpp, built as a host
// shared object and placed in the desktop's system folder by `cemachine install-activesync`)
// acts on the device machine of CESUITE_DEVICE.
//
// Handles and registry keys of the device are 32-bit numbers, as on the device; the records
// keep the device's 32-bit layouts. Strings are UTF-16 with a NUL.
#include <cstdint>

namespace platform::device {

using CeHandle = std::uint32_t;
using CeKey = std::uint32_t;
using HResult = std::int32_t;

inline constexpr CeHandle kInvalidHandle = 0xFFFFFFFFu;
inline constexpr HResult S_OK = 0;
inline constexpr HResult E_FAIL = static_cast<HResult>(0x80004005u);
inline constexpr HResult E_INVALIDARG = static_cast<HResult>(0x80070057u);

// Predefined keys of the device registry.
inline constexpr CeKey HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr CeKey HKEY_CURRENT_USER = 0x80000001u;
inline constexpr CeKey HKEY_LOCAL_MACHINE = 0x80000002u;

// Errors the library reports through CeGetLastError (and registry calls return).
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
inline constexpr std::uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;

// The connection request. The event is a handle the caller waits on: a descriptor that
// becomes readable once the connection is made (poll(2) it); hrRapiInit is the outcome.
struct RapiInit {
  std::uint32_t cbSize;  // 12
  std::uint32_t heRapiInit;
  HResult hrRapiInit;
};
static_assert(sizeof(RapiInit) == 12);

struct CeOsVersionInfo {
  std::uint32_t dwOSVersionInfoSize;  // 276
  std::uint32_t dwMajorVersion;
  std::uint32_t dwMinorVersion;
  std::uint32_t dwBuildNumber;
  std::uint32_t dwPlatformId;  // 3: the device system
  char16_t szCSDVersion[128];
};
static_assert(sizeof(CeOsVersionInfo) == 276);

struct CeSystemInfo {
  std::uint16_t wProcessorArchitecture;
  std::uint16_t wReserved;
  std::uint32_t dwPageSize;
  std::uint32_t lpMinimumApplicationAddress;
  std::uint32_t lpMaximumApplicationAddress;
  std::uint32_t dwActiveProcessorMask;
  std::uint32_t dwNumberOfProcessors;
  std::uint32_t dwProcessorType;  // 2577 StrongARM, 4000 MIPS R4000, 10003 SH3, ...
  std::uint32_t dwAllocationGranularity;
  std::uint16_t wProcessorLevel;
  std::uint16_t wProcessorRevision;
};
static_assert(sizeof(CeSystemInfo) == 36);

struct CeStoreInformation {
  std::uint32_t dwStoreSize;
  std::uint32_t dwFreeSize;
};

struct CeFileTime {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

struct CeFindData {
  std::uint32_t dwFileAttributes;
  CeFileTime ftCreationTime;
  CeFileTime ftLastAccessTime;
  CeFileTime ftLastWriteTime;
  std::uint32_t nFileSizeHigh;
  std::uint32_t nFileSizeLow;
  std::uint32_t dwOID;
  char16_t cFileName[260];
};

struct CeProcessInformation {
  CeHandle hProcess;
  CeHandle hThread;
  std::uint32_t dwProcessId;
  std::uint32_t dwThreadId;
};

// Registry: CeRegCreateKeyEx's disposition.
inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

// CeSetFilePointer's methods.
inline constexpr std::uint32_t FILE_BEGIN = 0;
inline constexpr std::uint32_t FILE_CURRENT = 1;
inline constexpr std::uint32_t FILE_END = 2;

// The signatures of the calls (C calling convention of the host). Security attributes,
// overlapped records and start-up information are never used and must be null.
extern "C" {
using CeRapiInitFn = HResult (*)();
using CeRapiInitExFn = HResult (*)(RapiInit* init);
using CeRapiUninitFn = HResult (*)();
using CeGetLastErrorFn = std::uint32_t (*)();
using GetRapiErrorFn = HResult (*)();
using CeCreateFileFn = CeHandle (*)(const char16_t* name, std::uint32_t access, std::uint32_t share, void* security,
                                    std::uint32_t disposition, std::uint32_t flagsAndAttributes, CeHandle templateFile);
using CeReadFileFn = int (*)(CeHandle file, void* buffer, std::uint32_t count, std::uint32_t* read, void* overlapped);
using CeWriteFileFn = int (*)(CeHandle file, const void* buffer, std::uint32_t count, std::uint32_t* written,
                              void* overlapped);
using CeCloseHandleFn = int (*)(CeHandle handle);
using CeSetFilePointerFn = std::uint32_t (*)(CeHandle file, std::int32_t distance, std::int32_t* distanceHigh,
                                             std::uint32_t method);
using CeSetEndOfFileFn = int (*)(CeHandle file);
using CeGetFileSizeFn = std::uint32_t (*)(CeHandle file, std::uint32_t* sizeHigh);
using CeFindFirstFileFn = CeHandle (*)(const char16_t* pattern, CeFindData* data);
using CeFindNextFileFn = int (*)(CeHandle find, CeFindData* data);
using CeFindCloseFn = int (*)(CeHandle find);
using CeGetFileAttributesFn = std::uint32_t (*)(const char16_t* name);
using CeSetFileAttributesFn = int (*)(const char16_t* name, std::uint32_t attributes);
using CeCreateDirectoryFn = int (*)(const char16_t* path, void* security);
using CeRemoveDirectoryFn = int (*)(const char16_t* path);
using CeMoveFileFn = int (*)(const char16_t* from, const char16_t* to);
using CeCopyFileFn = int (*)(const char16_t* from, const char16_t* to, int failIfExists);
using CeDeleteFileFn = int (*)(const char16_t* name);
using CeCreateProcessFn = int (*)(const char16_t* application, const char16_t* commandLine, void* processSecurity,
                                  void* threadSecurity, int inheritHandles, std::uint32_t flags, void* environment,
                                  const char16_t* currentFolder, void* startupInfo, CeProcessInformation* info);
using CeRegOpenKeyExFn = std::int32_t (*)(CeKey key, const char16_t* subKey, std::uint32_t options,
                                          std::uint32_t access, CeKey* result);
using CeRegCreateKeyExFn = std::int32_t (*)(CeKey key, const char16_t* subKey, std::uint32_t reserved,
                                            const char16_t* keyClass, std::uint32_t options, std::uint32_t access,
                                            void* security, CeKey* result, std::uint32_t* disposition);
using CeRegCloseKeyFn = std::int32_t (*)(CeKey key);
using CeRegDeleteKeyFn = std::int32_t (*)(CeKey key, const char16_t* subKey);
using CeRegDeleteValueFn = std::int32_t (*)(CeKey key, const char16_t* name);
using CeRegQueryValueExFn = std::int32_t (*)(CeKey key, const char16_t* name, std::uint32_t* reserved,
                                             std::uint32_t* type, std::uint8_t* data, std::uint32_t* size);
using CeRegSetValueExFn = std::int32_t (*)(CeKey key, const char16_t* name, std::uint32_t reserved, std::uint32_t type,
                                           const std::uint8_t* data, std::uint32_t size);
using CeGetStoreInformationFn = int (*)(CeStoreInformation* info);
using CeGetSystemInfoFn = void (*)(CeSystemInfo* info);
using CeGetVersionExFn = int (*)(CeOsVersionInfo* info);
}

}  // namespace platform::device
