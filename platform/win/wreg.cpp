// Registry calls on the device machine's hive.
#include "platform/win/wreg.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "platform/machine/machine.h"
#include "platform/registry/registry.h"

namespace platform::win {

namespace {

// A root plus a backslash-joined path below it; an empty path is the root itself.
struct OpenKey {
  registry::Root root;
  std::u16string path;
};

// Handles start at 0x40000000 and only grow by 4, so a closed handle is not handed out again while
// the process runs.
struct Keys {
  std::mutex mutex;
  std::map<std::uintptr_t, OpenKey> open;
  std::uintptr_t next = 0x40000000;
};

// Created on first use and shared by every thread.
Keys& K() {
  static Keys keys;
  return keys;
}

// The root and path a handle (a root or an open key) stands for.
std::optional<OpenKey> Resolve(HKEY key) {
  // The four fixed roots need no lock. Other handles are looked up under the lock and copied out,
  // so a concurrent RegCloseKey cannot pull the entry from under the caller. An unknown or closed
  // handle gives nullopt.
  auto v = reinterpret_cast<std::uintptr_t>(key);
  switch (v) {
    case 0x80000000: return OpenKey{registry::Root::ClassesRoot, {}};
    case 0x80000001: return OpenKey{registry::Root::CurrentUser, {}};
    case 0x80000002: return OpenKey{registry::Root::LocalMachine, {}};
    case 0x80000003: return OpenKey{registry::Root::Users, {}};
    default: break;
  }
  std::lock_guard<std::mutex> lock(K().mutex);
  auto it = K().open.find(v);
  if (it == K().open.end()) return std::nullopt;
  return it->second;
}

// "Software" with "Brindle" gives "Software\Brindle"; an empty base gives "Brindle"; a null or
// empty sub leaves the base unchanged.
std::u16string Join(const std::u16string& base, LPCWSTR sub) {
  if (!sub || !*sub) return base;
  return base.empty() ? std::u16string(sub) : base + u"\\" + sub;
}

registry::Hive& Hive() { return machine::Machine::Device().Registry(); }

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, DWORD, HKEY* result) {
  if (!result) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  *result = nullptr;
  auto base = Resolve(key);
  if (!base) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  OpenKey target{base->root, Join(base->path, subKey)};
  try {
    // The options and access arguments are ignored. A hive exception is reported as
    // ERROR_ACCESS_DENIED, and a handle is issued only for a key that exists.
    if (!Hive().KeyExists(target.root, target.path)) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  } catch (const std::exception&) {
    return static_cast<LONG>(ERROR_ACCESS_DENIED);
  }
  std::lock_guard<std::mutex> lock(K().mutex);
  std::uintptr_t h = K().next;
  K().next += 4;
  K().open[h] = std::move(target);
  *result = reinterpret_cast<HKEY>(h);
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegCloseKey(HKEY key) {
  std::lock_guard<std::mutex> lock(K().mutex);
  // Roots are not in the table, so closing a root gives ERROR_INVALID_HANDLE.
  return K().open.erase(reinterpret_cast<std::uintptr_t>(key)) ? static_cast<LONG>(ERROR_SUCCESS)
                                                                : static_cast<LONG>(ERROR_INVALID_HANDLE);
}

// With a 10-byte value and *size 8, *size becomes 10, nothing is copied and ERROR_MORE_DATA is
// returned. With null data, only the size (and type) are reported. With null size, only the type
// is.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  auto base = Resolve(key);
  if (!base) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  if (data && !size) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  std::optional<registry::Value> value;
  try {
    value = Hive().QueryValue(base->root, base->path, valueName ? std::u16string_view(valueName) : std::u16string_view());
  } catch (const std::exception&) {
    return static_cast<LONG>(ERROR_ACCESS_DENIED);
  }
  if (!value) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
  if (type) *type = value->type;
  DWORD needed = static_cast<DWORD>(value->data.size());
  if (!size) return static_cast<LONG>(ERROR_SUCCESS);
  DWORD room = *size;
  *size = needed;
  if (!data) return static_cast<LONG>(ERROR_SUCCESS);
  if (room < needed) return static_cast<LONG>(ERROR_MORE_DATA);
  std::memcpy(data, value->data.data(), needed);
  return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  auto base = Resolve(key);
  if (!base) return static_cast<LONG>(ERROR_INVALID_HANDLE);
  if (!data && size) return static_cast<LONG>(ERROR_INVALID_PARAMETER);
  // The bytes are copied into the value; null data with size 0 stores an empty value. A null name
  // is stored as the empty name.
  registry::Value value{valueName ? std::u16string(valueName) : std::u16string(), type,
                        std::vector<std::uint8_t>(data, data + size)};
  try {
    Hive().SetValue(base->root, base->path, value);
  } catch (const std::exception&) {
    return static_cast<LONG>(ERROR_ACCESS_DENIED);
  }
  return static_cast<LONG>(ERROR_SUCCESS);
}

HRESULT RegistryGetString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPWSTR buffer, UINT size) {
  if (!buffer || size == 0) return E_INVALIDARG;
  // Emptied first so every failure leaves an empty string.
  buffer[0] = 0;
  auto base = Resolve(key);
  if (!base) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  std::optional<registry::Value> value;
  try {
    value = Hive().QueryValue(base->root, Join(base->path, subKey),
                              valueName ? std::u16string_view(valueName) : std::u16string_view());
  } catch (const std::exception&) {
    return E_FAIL;
  }
  if (!value) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (value->type != registry::REG_SZ) return E_INVALIDARG;
  std::u16string text = registry::DataAsWideString(value->data);
  // `size` counts the terminator: a 5-character value needs size 6, and size 5 returns
  // ERROR_INSUFFICIENT_BUFFER.
  if (text.size() >= size) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return S_OK;
}

HRESULT RegistrySetString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPCWSTR value) {
  if (!value) return E_INVALIDARG;
  auto base = Resolve(key);
  if (!base) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  // Hive exceptions become E_FAIL, not ERROR_ACCESS_DENIED as in the Reg calls.
  try {
    Hive().SetValue(base->root, Join(base->path, subKey),
                    registry::WideString(valueName ? std::u16string(valueName) : std::u16string(), value));
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace platform::win
