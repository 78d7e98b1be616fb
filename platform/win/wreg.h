#pragma once
// The registry calls of the device: keys of the device machine's registry opened by handle,
// and the shell's string helpers. As on the device, the access asked for when a key is
// opened is not enforced.
#include "platform/win/types.h"

namespace platform::win {

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t{0x80000003});

inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;

// Opens an existing key below a root or an open key. ERROR_FILE_NOT_FOUND when it is missing.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result);
LONG RegCloseKey(HKEY key);
// Reads a value: its type and data (size in bytes). ERROR_MORE_DATA (with the size needed)
// when the buffer is too small; a null buffer asks for the size.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

// The string value (REG_SZ) of the key, or of its subkey when subKey is not null, into a
// buffer of `size` characters. A value that does not fit is not copied and gives
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER); a missing one ERROR_FILE_NOT_FOUND; another
// type E_INVALIDARG.
HRESULT RegistryGetString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPWSTR buffer, UINT size);
// Writes a REG_SZ value, creating the subkey when subKey is given and missing.
HRESULT RegistrySetString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPCWSTR value);

}  // namespace platform::win
