/*
 * Loads a machine's library, named by its Windows path, as a host shared object and calls its
 * functions through libffi. Load adds ".dll" when the name has no extension and picks the folders
 * to try: for a bare name, the given search folders and then the machine's system folders,
 * otherwise the path's own folder. In each folder it tries the name itself, then stem.so and
 * libstem.so, maps each through the machine's file system and dlopens the first file that loads. A
 * thread-local string keeps the loader message of the first file that failed, for LastLoadError.
 * The call functions describe each argument to libffi as a 32-bit integer or a string pointer.
 */
#include "platform/dll/dll.h"

#include <dlfcn.h>
#include <ffi.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/text/text.h"

namespace platform::dll {

namespace {

// thread_local, so LastLoadError reports only the calling thread's last Load.
thread_local std::string gLastLoadError;

// A bare name has no separator and no drive colon: "sys.dll" is bare, while "C:\x\a.dll" and
// "a\b.dll" are not.
bool IsBareName(std::u16string_view path) {
  return path.find_first_of(u"\\/:") == std::u16string_view::npos;
}

// The Windows path without its last name, and that name.
std::pair<std::u16string, std::u16string> SplitFolder(std::u16string_view path) {
  std::size_t slash = path.find_last_of(u"\\/");
  if (slash == std::u16string_view::npos) return {std::u16string(), std::u16string(path)};
  return {std::u16string(path.substr(0, slash)), std::u16string(path.substr(slash + 1))};
}

// The file names to try in one folder, in order: the name itself, then host shared objects
// of the same base name.
std::vector<std::u16string> CandidateNames(const std::u16string& name) {
  std::u16string stem = name;
  std::size_t dot = stem.find_last_of(u'.');
  // dot > 0 keeps a name that starts with its only dot whole; "tools.dll" gives the candidates
  // "tools.dll", "tools.so" and "libtools.so".
  if (dot != std::u16string::npos && dot > 0) stem.resize(dot);
  return {name, stem + u".so", u"lib" + stem + u".so"};
}

enum class Attempt { Missing, NotLoadable, Loaded };

Attempt TryLoad(const std::filesystem::path& host, void** handle, std::string* why) {
  std::error_code ec;
  // The error_code overload makes an absent or unreadable path count as Missing instead of
  // throwing.
  if (!std::filesystem::is_regular_file(host, ec)) return Attempt::Missing;
  // Clears any earlier loader message, so the one read after a failure belongs to this dlopen.
  dlerror();
  void* h = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* message = dlerror();
    *why = message ? message : "not a shared object";
    return Attempt::NotLoadable;
  }
  *handle = h;
  return Attempt::Loaded;
}

}  // namespace

Library::Library(Library&& other) noexcept : handle_(other.handle_), hostPath_(std::move(other.hostPath_)) {
  // The moved-from object keeps no handle, so only one destructor closes the library.
  other.handle_ = nullptr;
}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    // Closes the library held so far before taking the other's handle.
    if (handle_) dlclose(handle_);
    handle_ = other.handle_;
    hostPath_ = std::move(other.hostPath_);
    other.handle_ = nullptr;
  }
  return *this;
}

Library::~Library() {
  if (handle_) dlclose(handle_);
}

fs::Result<Library> Library::Load(const fs::FileSystem& files, std::u16string_view path,
                                  const std::vector<std::u16string>& searchFolders) {
  gLastLoadError.clear();
  auto [folder, name] = SplitFolder(path);
  // The system adds ".dll" to a name without extension; a final point means "no extension".
  if (name.find(u'.') == std::u16string::npos) name += u".dll";
  // "a." has a dot, so it gets no ".dll", and then loses the final dot to become "a"; "." becomes
  // empty and is refused.
  if (!name.empty() && name.back() == u'.') name.pop_back();
  if (name.empty()) return fs::Error{ERROR_MOD_NOT_FOUND};

  std::vector<std::u16string> folders;
  if (IsBareName(path)) {
    folders = searchFolders;
    if (files.PathFlavor() == fs::Flavor::Desktop) {
      folders.push_back(u"C:\\Windows\\System32");
      folders.push_back(u"C:\\Windows");
    } else {
      folders.push_back(u"\\Windows");
    }
  } else {
    // A path such as "\x.dll" has an empty folder part and is searched in the root.
    folders.push_back(folder.empty() ? std::u16string(u"\\") : folder);
  }

  bool sawFile = false;
  for (const auto& dir : folders) {
    for (const auto& candidate : CandidateNames(name)) {
      auto host = files.Resolve(dir + u"\\" + candidate);
      // A path the file system will not map, such as one leading out of the machine, is skipped
      // and does not count as a file seen.
      if (!host) continue;
      // TryLoad writes the handle straight into this object, which is returned on success and
      // otherwise holds nothing.
      Library library;
      std::string why;
      switch (TryLoad(*host, &library.handle_, &why)) {
        case Attempt::Missing:
          break;
        case Attempt::NotLoadable:
          sawFile = true;
          // Only the first failed file's message is kept; later candidates do not replace it.
          if (gLastLoadError.empty()) gLastLoadError = why;
          break;
        case Attempt::Loaded:
          library.hostPath_ = host->string();
          gLastLoadError.clear();
          return library;
      }
    }
  }
  // If any file existed but would not load, the error is ERROR_BAD_EXE_FORMAT; otherwise it is
  // ERROR_MOD_NOT_FOUND with a "no file" message.
  if (!sawFile) gLastLoadError = "no file " + text::WideToUtf8(path);
  return fs::Error{sawFile ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND};
}

void* Library::Function(std::string_view name) const {
  if (!handle_ || name.empty()) return nullptr;
  std::string symbol(name);
  // dlsym reads the name only up to an embedded NUL and would find a shorter name, so such names
  // find nothing.
  if (symbol.find('\0') != std::string::npos) return nullptr;
  return dlsym(handle_, symbol.c_str());
}

std::string LastLoadError() { return gLastLoadError; }

namespace {

// Prepares the argument values and types of a call and makes it through libffi.
void Call(void* function, const std::vector<Argument>& arguments, ffi_type* returnType, void* result) {
  // The vectors are sized before the loop and never grow, so the addresses stored in values stay
  // valid until ffi_call; each string pointer refers to the caller's own Argument text.
  const std::size_t n = arguments.size();
  std::vector<ffi_type*> types(n);
  std::vector<std::int32_t> integers(n);
  std::vector<const char*> pointers(n);
  std::vector<void*> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (arguments[i].isString) {
      types[i] = &ffi_type_pointer;
      pointers[i] = arguments[i].text.c_str();
      values[i] = &pointers[i];
    } else {
      types[i] = &ffi_type_sint32;
      integers[i] = arguments[i].integer;
      values[i] = &integers[i];
    }
  }
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(n), returnType, types.data()) != FFI_OK) {
    throw std::runtime_error("the call cannot be prepared");
  }
  ffi_call(&cif, FFI_FN(function), result, values.data());
}

}  // namespace

std::int32_t CallInteger(void* function, const std::vector<Argument>& arguments) {
  ffi_arg result = 0;  // libffi widens small integer results to a whole register
  Call(function, arguments, &ffi_type_sint32, &result);
  return static_cast<std::int32_t>(result);
}

void* CallPointer(void* function, const std::vector<Argument>& arguments) {
  void* result = nullptr;
  Call(function, arguments, &ffi_type_pointer, &result);
  return result;
}

void CallWithPointer(void* function, void* pointer) {
  ffi_type* types[] = {&ffi_type_pointer};
  // libffi takes the address of each argument value, hence the address of the pointer itself.
  void* values[] = {&pointer};
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, 1, &ffi_type_void, types) != FFI_OK) {
    throw std::runtime_error("the call cannot be prepared");
  }
  ffi_call(&cif, FFI_FN(function), nullptr, values);
}

}  // namespace platform::dll
