// The desktop remote API library (built as the host shared object that stands for
// "rapi.dll"): each call acts on the device machine named by CESUITE_DEVICE. A device is in
// its cradle unless its settings say "connected=0"; a device out of the cradle lets
// CeRapiInitEx be called but never signals the connection, and every other call fails with
// ERROR_DEVICE_NOT_CONNECTED, as a real link does when the device is unplugged.
//
// Programs started on the device (CeCreateProcess) are host programs at the mapped path,
// run with the device machine as theirs (CESUITE_DEVICE set to its folder).
#include "platform/device/rapi.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/programs/programs.h"
#include "platform/text/text.h"

// The process environment, copied for each started program.
extern char** environ;

namespace {

using namespace platform::device;
namespace fs = platform::fs;
namespace reg = platform::registry;
using platform::machine::Kind;
using platform::machine::Machine;

// The object behind a process handle; the program keeps running after its handle is closed.
struct Process {
  pid_t pid = 0;
};
using HandleObject = std::variant<fs::File, fs::Find, Process>;

struct KeyRef {
  reg::Root root;
  std::u16string path;
};

// All connection state, shared by every exported call and guarded by mutex.
struct State {
  std::mutex mutex;
  bool initCalled = false;  // CeRapiInit(Ex) was called and not yet ended
  bool connected = false;   // the connection was made
  int eventFd = -1;
  std::unique_ptr<Machine> device;
  // Each handle number maps to an open file, a find search or a started program; Object checks
  // which one it holds.
  std::map<CeHandle, HandleObject> handles;
  // Opened registry keys as root and path; the device registry is read again on each call through
  // the key.
  std::map<CeKey, KeyRef> keys;
  // Handle and key numbers start at 0x100 and are handed out by FreeNumber.
  CeHandle nextHandle = 0x100;
  CeKey nextKey = 0x100;
  std::vector<pid_t> children;  // started programs, reaped when they end
};

State& S() {
  static State* state = new State;  // never destroyed: calls may come while the process ends
  return *state;
}

// Thread-local, so each calling thread reads the error of its own last call, as CeGetLastError and
// GetRapiError return them.
thread_local std::uint32_t lastError = 0;
thread_local HResult lastRapiError = S_OK;

std::filesystem::path DeviceRoot() { return std::filesystem::absolute(Machine::DefaultRoot(Kind::Device)); }

// Whether the device sits in its cradle: its settings file, read afresh at every call,
// does not say "connected=0".
bool Cradled() {
  // A missing or unreadable settings file reads as no lines, so the device counts as cradled.
  std::ifstream in(DeviceRoot() / "machine.conf");
  std::string line;
  while (std::getline(in, line)) {
    if (line == "connected=0") return false;
  }
  return true;
}

void ReapChildren(State& s) {
  std::erase_if(s.children, [](pid_t pid) {
    int status = 0;
    // waitpid returns 0 while the child still runs; any other result means it was reaped or is
    // gone, and it leaves the list.
    return waitpid(pid, &status, WNOHANG) != 0;
  });
}

// The device when a connection is up and the device still answers; else null with the
// last error set.
Machine* Device(State& s) {
  // Ended programs are reaped on each call that checks the connection, so they do not linger as
  // zombies.
  ReapChildren(s);
  // The cradle is checked on every call, so taking the device out makes later calls fail without
  // dropping the connection; putting it back makes them work again.
  if (!s.connected || !s.device || !Cradled()) {
    lastError = ERROR_DEVICE_NOT_CONNECTED;
    lastRapiError = E_FAIL;
    return nullptr;
  }
  lastRapiError = S_OK;
  return s.device.get();
}

// A null string is treated as empty, so a null name or path reaches the file or registry layer as
// "".
std::u16string Text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Returns 0 so callers can write return Fail(code), or use a comma expression to return some other
// failure value.
int Fail(std::uint32_t code) {
  lastError = code;
  return 0;
}

// Turns a file-layer status into the API's 1 or 0 result and sets the last error to match.
int Done(const fs::Status& status) {
  if (!status.ok()) return Fail(status.error());
  lastError = 0;
  return 1;
}

// The next free number of a table, from 0x100 up and round again below the predefined keys
// (0x80000000 and up) and the invalid handle.
template <typename Table>
std::uint32_t FreeNumber(const Table& table, std::uint32_t& next) {
  while (true) {
    const std::uint32_t n = next;
    // Numbers wrap before 0x7FFFFFF0: after next = 0x7FFFFFEF is handed out, next returns to
    // 0x100. Numbers still in the table are skipped.
    next = next + 1 >= 0x7FFFFFF0u ? 0x100 : next + 1;
    if (!table.count(n)) return n;
  }
}

CeHandle NewHandle(State& s, HandleObject object) {
  const CeHandle h = FreeNumber(s.handles, s.nextHandle);
  s.handles.emplace(h, std::move(object));
  return h;
}

template <typename T>
T* Object(State& s, CeHandle h) {
  auto it = s.handles.find(h);
  if (it == s.handles.end()) return nullptr;
  // Null when the number is unknown or holds a different kind, so passing a find handle to
  // CeReadFile fails as ERROR_INVALID_HANDLE.
  return std::get_if<T>(&it->second);
}

void FillFindData(const fs::FindData& from, CeFindData* to) {
  std::memset(to, 0, sizeof(*to));
  to->dwFileAttributes = from.attributes;
  auto put = [](fs::FileTime t, CeFileTime& out) {
    // A 64-bit file time is split into its low and high 32 bits.
    out.dwLowDateTime = static_cast<std::uint32_t>(t);
    out.dwHighDateTime = static_cast<std::uint32_t>(t >> 32);
  };
  put(from.times.creation, to->ftCreationTime);
  put(from.times.lastAccess, to->ftLastAccessTime);
  put(from.times.lastWrite, to->ftLastWriteTime);
  to->nFileSizeHigh = static_cast<std::uint32_t>(from.size >> 32);
  to->nFileSizeLow = static_cast<std::uint32_t>(from.size);
  // At most 259 characters are copied, so the last of the 260 zeroed slots stays a NUL; dwOID is
  // left 0.
  const std::size_t n = std::min<std::size_t>(from.name.size(), 259);
  std::copy_n(from.name.data(), n, to->cFileName);
}

// A key handle as root and path; predefined keys are their roots.
bool ResolveKey(State& s, CeKey key, KeyRef& out) {
  switch (key) {
    case HKEY_CLASSES_ROOT: out = {reg::Root::ClassesRoot, {}}; return true;
    case HKEY_CURRENT_USER: out = {reg::Root::CurrentUser, {}}; return true;
    case HKEY_LOCAL_MACHINE: out = {reg::Root::LocalMachine, {}}; return true;
    default: break;
  }
  // Any other number must be a key opened earlier and not yet closed.
  auto it = s.keys.find(key);
  if (it == s.keys.end()) return false;
  out = it->second;
  return true;
}

// Joins registry paths with a backslash; an empty side yields the other unchanged, so a predefined
// key with subkey "Software" gives "Software".
std::u16string Join(const std::u16string& path, const std::u16string& sub) {
  if (path.empty()) return sub;
  if (sub.empty()) return path;
  return path + u"\\" + sub;
}

// Dropping the entries closes the files and find searches they own; started programs keep running.
void CloseEverything(State& s) {
  s.handles.clear();
  s.keys.clear();
}

}  // namespace

// C linkage and default visibility export each call under its plain name, for lookup by name.
#define RAPI_EXPORT extern "C" __attribute__((visibility("default")))

RAPI_EXPORT HResult CeRapiInitEx(RapiInit* init) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  // The size check rejects records of any other layout before anything changes.
  if (!init || init->cbSize != sizeof(RapiInit)) return lastRapiError = E_INVALIDARG;
  // One eventfd is made on first use and reused by later init calls until CeRapiUninit closes it.
  if (s.eventFd < 0) s.eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s.eventFd < 0) return lastRapiError = E_FAIL;
  // The caller receives the descriptor number as its event and polls it for readability.
  init->heRapiInit = static_cast<std::uint32_t>(s.eventFd);
  s.initCalled = true;
  // The device machine is opened only when the device is cradled; if opening throws, E_FAIL is
  // returned with initCalled already set, so CeRapiUninit can still clean up.
  if (!s.connected && Cradled()) {
    try {
      s.device = Machine::OpenAt(Kind::Device, DeviceRoot());
    } catch (const std::exception&) {
      return lastRapiError = E_FAIL;
    }
    s.connected = true;
  }
  if (s.connected) {
    init->hrRapiInit = S_OK;
    const std::uint64_t one = 1;
    // Adding 1 to the eventfd counter makes the descriptor readable, which signals the connection.
    if (write(s.eventFd, &one, sizeof one) != sizeof one) return lastRapiError = E_FAIL;
  }
  // Out of the cradle: the request stays pending and the event never fires.
  return lastRapiError = S_OK;
}

RAPI_EXPORT HResult CeRapiInit() {
  // A request of its own whose event is not waited on; the outcome is read from the connected flag
  // instead.
  RapiInit init{sizeof(RapiInit), 0, S_OK};
  HResult hr = CeRapiInitEx(&init);
  if (hr != S_OK) return hr;
  State& s = S();
  std::lock_guard lock(s.mutex);
  // The lock is taken again only after CeRapiInitEx returns, since std::mutex cannot be locked
  // twice by one thread. Out of the cradle there is nothing to wait for, so this returns E_FAIL.
  return s.connected ? S_OK : E_FAIL;
}

RAPI_EXPORT HResult CeRapiUninit() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  // Without a matching init call there is nothing to end.
  if (!s.initCalled) return lastRapiError = E_FAIL;
  CloseEverything(s);
  s.device.reset();
  s.connected = false;
  s.initCalled = false;
  if (s.eventFd >= 0) close(s.eventFd);
  s.eventFd = -1;
  // Programs that already ended are reaped; running ones stay in the list for later calls.
  ReapChildren(s);
  return lastRapiError = S_OK;
}

RAPI_EXPORT std::uint32_t CeGetLastError() { return lastError; }
RAPI_EXPORT HResult GetRapiError() { return lastRapiError; }

RAPI_EXPORT int CeGetVersionEx(CeOsVersionInfo* info) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0;
  // The connection is checked first, so a missing device reports ERROR_DEVICE_NOT_CONNECTED even
  // when the record is bad.
  if (!info || info->dwOSVersionInfoSize != sizeof(CeOsVersionInfo)) return Fail(fs::ERROR_INVALID_PARAMETER);
  const Machine::Version v = d->WindowsVersion();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = 3;
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), u'\0');
  lastError = 0;
  return 1;
}

RAPI_EXPORT void CeGetSystemInfo(CeSystemInfo* info) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  // The call returns nothing, so a missing device or record shows only through the last error or
  // an untouched record.
  if (!d || !info) return;
  std::memset(info, 0, sizeof(*info));
  std::uint32_t type = 0;
  try {
    // A missing or unparsable setting leaves type 0, which maps to architecture 0 below.
    type = static_cast<std::uint32_t>(std::stoul(d->Setting("processor-type")));
  } catch (const std::exception&) {
  }
  // The architecture numbers of the system: 0 Intel, 1 MIPS, 4 SHx, 5 ARM.
  info->wProcessorArchitecture = type == 10003 || type == 10005              ? 4
                                 : type == 2000 || type == 3000 || type == 4000 ? 1
                                 : type == 0                                    ? 0
                                                                                : 5;
  // Fixed values, the same for every device.
  info->dwPageSize = 4096;
  info->lpMinimumApplicationAddress = 0x10000;
  info->lpMaximumApplicationAddress = 0x7FFFFFFF;
  info->dwActiveProcessorMask = 1;
  info->dwNumberOfProcessors = 1;
  info->dwProcessorType = type;
  info->dwAllocationGranularity = 0x10000;
  lastError = 0;
}

RAPI_EXPORT int CeGetStoreInformation(CeStoreInformation* info) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0;
  if (!info) return Fail(fs::ERROR_INVALID_PARAMETER);
  auto space = d->Files().GetDiskFreeSpace(u"\\");
  if (!space) return Fail(space.error());
  // Sizes are capped to 32 bits: a store of 5 GiB reports 0xFFFFFFFF.
  info->dwStoreSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(space->total, 0xFFFFFFFFu));
  info->dwFreeSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(space->freeToCaller, 0xFFFFFFFFu));
  lastError = 0;
  return 1;
}

// --- files ---

RAPI_EXPORT CeHandle CeCreateFile(const char16_t* name, std::uint32_t access, std::uint32_t share, void*,
                                  std::uint32_t disposition, std::uint32_t flagsAndAttributes, CeHandle) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return kInvalidHandle;
  if (!name) return Fail(fs::ERROR_INVALID_PARAMETER), kInvalidHandle;
  // Only the low 16 bits of flagsAndAttributes, the attribute part, reach the file layer.
  auto file = d->Files().Open(name, access, share, disposition, flagsAndAttributes & 0xFFFF);
  if (!file) return Fail(file.error()), kInvalidHandle;
  // A file that was there already is reported as the system does, with success.
  lastError = file->AlreadyExisted() && (disposition == fs::OPEN_ALWAYS || disposition == fs::CREATE_ALWAYS)
                  ? fs::ERROR_ALREADY_EXISTS
                  : 0;
  return NewHandle(s, std::move(*file));
}

RAPI_EXPORT int CeReadFile(CeHandle h, void* buffer, std::uint32_t count, std::uint32_t* read, void*) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  // The count is zeroed first, so every failure reports nothing read.
  if (read) *read = 0;
  if (!Device(s)) return 0;
  fs::File* file = Object<fs::File>(s, h);
  if (!file) return Fail(fs::ERROR_INVALID_HANDLE);
  // A null buffer is allowed only for a count of 0.
  if (!buffer && count) return Fail(fs::ERROR_INVALID_PARAMETER);
  auto n = file->Read(buffer, count);
  if (!n) return Fail(n.error());
  if (read) *read = static_cast<std::uint32_t>(*n);
  lastError = 0;
  return 1;
}

RAPI_EXPORT int CeWriteFile(CeHandle h, const void* buffer, std::uint32_t count, std::uint32_t* written, void*) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (written) *written = 0;
  if (!Device(s)) return 0;
  fs::File* file = Object<fs::File>(s, h);
  if (!file) return Fail(fs::ERROR_INVALID_HANDLE);
  if (!buffer && count) return Fail(fs::ERROR_INVALID_PARAMETER);
  auto n = file->Write(buffer, count);
  if (!n) return Fail(n.error());
  if (written) *written = static_cast<std::uint32_t>(*n);
  lastError = 0;
  return 1;
}

// Closes a handle of any kind; the object's own destructor releases it.
RAPI_EXPORT int CeCloseHandle(CeHandle h) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!Device(s)) return 0;
  auto it = s.handles.find(h);
  if (it == s.handles.end()) return Fail(fs::ERROR_INVALID_HANDLE);
  s.handles.erase(it);
  lastError = 0;
  return 1;
}

RAPI_EXPORT std::uint32_t CeSetFilePointer(CeHandle h, std::int32_t distance, std::int32_t* distanceHigh,
                                           std::uint32_t method) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!Device(s)) return 0xFFFFFFFFu;
  fs::File* file = Object<fs::File>(s, h);
  if (!file) return Fail(fs::ERROR_INVALID_HANDLE), 0xFFFFFFFFu;
  // The method numbers 0 to 2 are passed on unchanged as the seek origin.
  if (method > FILE_END) return Fail(fs::ERROR_INVALID_PARAMETER), 0xFFFFFFFFu;
  // Without a high part the distance is a signed 32-bit number.
  const std::int64_t move =
      distanceHigh ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(*distanceHigh)) << 32) |
                                               static_cast<std::uint32_t>(distance))
                   : distance;
  // With a high part, both halves form one 64-bit distance: high 0 with distance -1 moves
  // +0xFFFFFFFF, while without one the same -1 moves back a byte.
  auto pos = file->Seek(move, static_cast<fs::SeekOrigin>(method));
  if (!pos) return Fail(pos.error()), 0xFFFFFFFFu;
  // With a high part the caller gets the full 64-bit position, and a low part of 0xFFFFFFFF is
  // told apart from failure by CeGetLastError being 0.
  if (distanceHigh) {
    *distanceHigh = static_cast<std::int32_t>(*pos >> 32);
  } else if (*pos > 0xFFFFFFFEu) {
    // Without a high part, positions above 0xFFFFFFFE cannot be told apart from the failure value
    // 0xFFFFFFFF, so they fail.
    return Fail(fs::ERROR_INVALID_PARAMETER), 0xFFFFFFFFu;
  }
  lastError = 0;
  return static_cast<std::uint32_t>(*pos);
}

RAPI_EXPORT int CeSetEndOfFile(CeHandle h) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!Device(s)) return 0;
  fs::File* file = Object<fs::File>(s, h);
  if (!file) return Fail(fs::ERROR_INVALID_HANDLE);
  return Done(file->SetEndOfFile());
}

RAPI_EXPORT std::uint32_t CeGetFileSize(CeHandle h, std::uint32_t* sizeHigh) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!Device(s)) return 0xFFFFFFFFu;
  fs::File* file = Object<fs::File>(s, h);
  if (!file) return Fail(fs::ERROR_INVALID_HANDLE), 0xFFFFFFFFu;
  auto size = file->Size();
  if (!size) return Fail(size.error()), 0xFFFFFFFFu;
  if (sizeHigh) *sizeHigh = static_cast<std::uint32_t>(*size >> 32);
  lastError = 0;
  return static_cast<std::uint32_t>(*size);
}

RAPI_EXPORT CeHandle CeFindFirstFile(const char16_t* pattern, CeFindData* data) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return kInvalidHandle;
  if (!pattern || !data) return Fail(fs::ERROR_INVALID_PARAMETER), kInvalidHandle;
  auto find = d->Files().FindFirst(pattern);
  if (!find) return Fail(find.error()), kInvalidHandle;
  // The first match is filled in before the handle is handed out.
  FillFindData(find->Current(), data);
  lastError = 0;
  return NewHandle(s, std::move(*find));
}

RAPI_EXPORT int CeFindNextFile(CeHandle h, CeFindData* data) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!Device(s)) return 0;
  fs::Find* find = Object<fs::Find>(s, h);
  if (!find) return Fail(fs::ERROR_INVALID_HANDLE);
  if (!data) return Fail(fs::ERROR_INVALID_PARAMETER);
  // When the search runs out or fails, data is left as it was and the error comes from the search.
  if (auto st = find->Next(); !st) return Fail(st.error());
  FillFindData(find->Current(), data);
  lastError = 0;
  return 1;
}

RAPI_EXPORT int CeFindClose(CeHandle h) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!Device(s)) return 0;
  // Only find handles are accepted here, while CeCloseHandle takes any kind.
  if (!Object<fs::Find>(s, h)) return Fail(fs::ERROR_INVALID_HANDLE);
  s.handles.erase(h);
  lastError = 0;
  return 1;
}

RAPI_EXPORT std::uint32_t CeGetFileAttributes(const char16_t* name) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0xFFFFFFFFu;
  auto a = d->Files().GetAttributes(Text(name));
  if (!a) return Fail(a.error()), 0xFFFFFFFFu;
  lastError = 0;
  return *a;
}

RAPI_EXPORT int CeSetFileAttributes(const char16_t* name, std::uint32_t attributes) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0;
  return Done(d->Files().SetAttributes(Text(name), attributes));
}

RAPI_EXPORT int CeCreateDirectory(const char16_t* path, void*) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0;
  return Done(d->Files().CreateDirectory(Text(path)));
}

RAPI_EXPORT int CeRemoveDirectory(const char16_t* path) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0;
  return Done(d->Files().RemoveDirectory(Text(path)));
}

RAPI_EXPORT int CeMoveFile(const char16_t* from, const char16_t* to) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0;
  return Done(d->Files().MoveFile(Text(from), Text(to), false));
}

RAPI_EXPORT int CeCopyFile(const char16_t* from, const char16_t* to, int failIfExists) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0;
  return Done(d->Files().CopyFile(Text(from), Text(to), failIfExists != 0));
}

RAPI_EXPORT int CeDeleteFile(const char16_t* name) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0;
  return Done(d->Files().DeleteFile(Text(name)));
}

// Starts the device program: the host program at the mapped path, marked runnable (the
// device has no such mark), with the device machine as its own. It is not waited for.
RAPI_EXPORT int CeCreateProcess(const char16_t* application, const char16_t* commandLine, void*, void*, int,
                                std::uint32_t, void*, const char16_t*, void*, CeProcessInformation* info) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return 0;
  if (info) std::memset(info, 0, sizeof(*info));
  if (!application) return Fail(fs::ERROR_INVALID_PARAMETER);
  auto host = d->Files().Resolve(application);
  if (!host) return Fail(host.error());
  struct stat st {};
  // The mapped host path must be an existing regular file.
  if (stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(fs::ERROR_FILE_NOT_FOUND);
  // Adds the owner's execute bit to the file's current mode.
  if (chmod(host->c_str(), st.st_mode | S_IXUSR) != 0) return Fail(fs::ERROR_ACCESS_DENIED);

  // The program's host path is argv[0], followed by the command line split into arguments and
  // converted to UTF-8.
  std::vector<std::string> args{host->string()};
  for (const std::u16string& a : platform::shell::SplitCommandLine(Text(commandLine))) {
    args.push_back(platform::text::WideToUtf8(a));
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "CESUITE_DEVICE=", 15) != 0) env.emplace_back(*e);
  }
  // Any inherited CESUITE_DEVICE is dropped above, so the child sees exactly one, naming this
  // device's root.
  env.push_back("CESUITE_DEVICE=" + d->Root().string());
  std::vector<char*> argv, envp;
  // The pointers point into args and env, which are not changed again before posix_spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // The path is used as given, with no search, and the host environment is replaced by envp.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    return Fail(platform::shell::ERROR_BAD_EXE_FORMAT);
  }
  // Recorded so that ReapChildren collects the program once it ends.
  s.children.push_back(pid);
  if (info) {
    // Process and thread get separate handles to the same pid, and both ids are the pid.
    info->hProcess = NewHandle(s, Process{pid});
    info->hThread = NewHandle(s, Process{pid});
    info->dwProcessId = static_cast<std::uint32_t>(pid);
    info->dwThreadId = static_cast<std::uint32_t>(pid);
  }
  lastError = 0;
  return 1;
}

// --- registry ---

namespace {

// Registry calls return their error code and leave the last error untouched; 0 means success.
std::int32_t OpenOrCreate(CeKey key, const char16_t* subKey, bool create, CeKey* result, std::uint32_t* disposition) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return static_cast<std::int32_t>(ERROR_DEVICE_NOT_CONNECTED);
  if (!result) return static_cast<std::int32_t>(fs::ERROR_INVALID_PARAMETER);
  KeyRef parent;
  if (!ResolveKey(s, key, parent)) return static_cast<std::int32_t>(fs::ERROR_INVALID_HANDLE);
  // A null or empty subkey names the parent key itself.
  KeyRef ref{parent.root, Join(parent.path, Text(subKey))};
  try {
    // The key is created only when it is missing and create is set; opening a missing key fails as
    // ERROR_FILE_NOT_FOUND.
    const bool existed = d->Registry().KeyExists(ref.root, ref.path);
    if (!existed) {
      if (!create) return static_cast<std::int32_t>(fs::ERROR_FILE_NOT_FOUND);
      d->Registry().CreateKey(ref.root, ref.path);
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  } catch (const reg::HiveError&) {
    return static_cast<std::int32_t>(fs::ERROR_GEN_FAILURE);
  }
  // Each open gets a new number, even for the same path. Key numbers stay below 0x7FFFFFF0, so
  // they never collide with the predefined keys.
  const CeKey h = FreeNumber(s.keys, s.nextKey);
  s.keys.emplace(h, std::move(ref));
  *result = h;
  return 0;
}

}  // namespace

RAPI_EXPORT std::int32_t CeRegOpenKeyEx(CeKey key, const char16_t* subKey, std::uint32_t, std::uint32_t,
                                        CeKey* result) {
  return OpenOrCreate(key, subKey, false, result, nullptr);
}

RAPI_EXPORT std::int32_t CeRegCreateKeyEx(CeKey key, const char16_t* subKey, std::uint32_t, const char16_t*,
                                          std::uint32_t, std::uint32_t, void*, CeKey* result,
                                          std::uint32_t* disposition) {
  return OpenOrCreate(key, subKey, true, result, disposition);
}

RAPI_EXPORT std::int32_t CeRegCloseKey(CeKey key) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!Device(s)) return static_cast<std::int32_t>(ERROR_DEVICE_NOT_CONNECTED);
  // Closing a predefined key succeeds and does nothing.
  if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) return 0;
  return s.keys.erase(key) ? 0 : static_cast<std::int32_t>(fs::ERROR_INVALID_HANDLE);
}

RAPI_EXPORT std::int32_t CeRegDeleteKey(CeKey key, const char16_t* subKey) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return static_cast<std::int32_t>(ERROR_DEVICE_NOT_CONNECTED);
  KeyRef parent;
  if (!ResolveKey(s, key, parent)) return static_cast<std::int32_t>(fs::ERROR_INVALID_HANDLE);
  // An empty subkey is refused, so this call cannot delete the key it is given or a root.
  if (Text(subKey).empty()) return static_cast<std::int32_t>(fs::ERROR_INVALID_PARAMETER);
  try {
    return d->Registry().DeleteKey(parent.root, Join(parent.path, Text(subKey)))
               ? 0
               : static_cast<std::int32_t>(fs::ERROR_FILE_NOT_FOUND);
  } catch (const reg::HiveError&) {
    return static_cast<std::int32_t>(fs::ERROR_GEN_FAILURE);
  }
}

RAPI_EXPORT std::int32_t CeRegDeleteValue(CeKey key, const char16_t* name) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return static_cast<std::int32_t>(ERROR_DEVICE_NOT_CONNECTED);
  KeyRef ref;
  if (!ResolveKey(s, key, ref)) return static_cast<std::int32_t>(fs::ERROR_INVALID_HANDLE);
  try {
    return d->Registry().DeleteValue(ref.root, ref.path, Text(name)) ? 0
                                                                     : static_cast<std::int32_t>(fs::ERROR_FILE_NOT_FOUND);
  } catch (const reg::HiveError&) {
    return static_cast<std::int32_t>(fs::ERROR_GEN_FAILURE);
  }
}

// Size only when data is null; ERROR_MORE_DATA (with the size needed) when the buffer is
// too small, nothing copied.
RAPI_EXPORT std::int32_t CeRegQueryValueEx(CeKey key, const char16_t* name, std::uint32_t*, std::uint32_t* type,
                                           std::uint8_t* data, std::uint32_t* size) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return static_cast<std::int32_t>(ERROR_DEVICE_NOT_CONNECTED);
  KeyRef ref;
  if (!ResolveKey(s, key, ref)) return static_cast<std::int32_t>(fs::ERROR_INVALID_HANDLE);
  // A buffer needs a size to say how large it is; a size alone asks only for the length.
  if (data && !size) return static_cast<std::int32_t>(fs::ERROR_INVALID_PARAMETER);
  std::optional<reg::Value> value;
  try {
    value = d->Registry().QueryValue(ref.root, ref.path, Text(name));
  } catch (const reg::HiveError&) {
    return static_cast<std::int32_t>(fs::ERROR_GEN_FAILURE);
  }
  if (!value) return static_cast<std::int32_t>(fs::ERROR_FILE_NOT_FOUND);
  if (type) *type = value->type;
  const auto needed = static_cast<std::uint32_t>(value->data.size());
  if (data) {
    // With an 8-byte buffer and 10 bytes of data, *size becomes 10 and ERROR_MORE_DATA is
    // returned.
    if (*size < needed) {
      *size = needed;
      return static_cast<std::int32_t>(ERROR_MORE_DATA);
    }
    std::copy(value->data.begin(), value->data.end(), data);
  }
  // On success, and for a size-only query, *size is the exact data length.
  if (size) *size = needed;
  return 0;
}

RAPI_EXPORT std::int32_t CeRegSetValueEx(CeKey key, const char16_t* name, std::uint32_t, std::uint32_t type,
                                         const std::uint8_t* data, std::uint32_t size) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  Machine* d = Device(s);
  if (!d) return static_cast<std::int32_t>(ERROR_DEVICE_NOT_CONNECTED);
  KeyRef ref;
  if (!ResolveKey(s, key, ref)) return static_cast<std::int32_t>(fs::ERROR_INVALID_HANDLE);
  // A null data pointer is allowed only with size 0, which stores an empty value.
  if (!data && size) return static_cast<std::int32_t>(fs::ERROR_INVALID_PARAMETER);
  // The caller's bytes are copied into the value, together with the name and type.
  reg::Value value{Text(name), type, data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>()};
  try {
    d->Registry().SetValue(ref.root, ref.path, value);
  } catch (const reg::HiveError&) {
    return static_cast<std::int32_t>(fs::ERROR_GEN_FAILURE);
  }
  return 0;
}
