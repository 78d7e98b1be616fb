/*
 * Builds and unpacks cabinet files through libgcab, with GObject references held in unique_ptr so
 * every early return releases them. WriteCabinet reads each source file whole, adds it to one
 * MSZIP folder and writes the cabinet in a single pass. ReadCabinet loads a cabinet, extracts it
 * into a scratch folder under numbered names, reads each file back into memory and deletes the
 * folder. Errors come back as text, empty meaning success, and PlainMemberName strips any
 * directory part from a member name.
 */
#include "tools/ceappmgr/cabinet.h"

#include <libgcab.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace cabinet {

namespace {

// Deleter that gives up a GObject reference, so Ref<T> owns exactly one reference and drops it on
// scope exit.
template <typename T>
struct Unref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref<T>>;

// Builds the error text and frees the GError it consumes; a null error yields just `what`, so
// callers can pass whatever the GLib call left.
std::string Take(GError* error, const std::string& what) {
  std::string message = what + (error ? std::string(": ") + error->message : std::string());
  if (error) g_error_free(error);
  return message;
}

}  // namespace

// Either separator counts, so "dir\\sub/a.exe" gives "a.exe"; a name ending in a separator, like
// "dir/", leaves an empty tail and is rejected.
std::string PlainMemberName(const std::string& name) {
  std::size_t slash = name.find_last_of("\\/");
  std::string plain = slash == std::string::npos ? name : name.substr(slash + 1);
  if (plain.empty() || plain == "." || plain == "..") return {};
  return plain;
}

// The output file is opened only after every member has been read and added, so a missing source
// or a rejected member leaves any existing output untouched.
std::string WriteCabinet(const std::filesystem::path& output,
                         const std::vector<std::pair<std::string, std::filesystem::path>>& members) {
  Ref<GCabCabinet> cab(gcab_cabinet_new());
  Ref<GCabFolder> folder(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
  GError* error = nullptr;
  for (const auto& [name, source] : members) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return "cannot read " + source.string();
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // g_bytes_new copies the buffer; this function then drops its own reference once the file has
    // been built from it.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    Ref<GCabFile> file(gcab_file_new_with_bytes(name.c_str(), data));
    g_bytes_unref(data);
    // FALSE asks for no recursion, so each member is added as a single file.
    if (!gcab_folder_add_file(folder.get(), file.get(), FALSE, nullptr, &error)) {
      return Take(error, "cannot add " + name);
    }
  }
  if (!gcab_cabinet_add_folder(cab.get(), folder.get(), &error)) return Take(error, "cannot make the cabinet");
  Ref<GFile> target(g_file_new_for_path(output.c_str()));
  // g_file_replace creates the file or replaces an existing one; `stream` is adopted by `owned`
  // only after the null check.
  GFileOutputStream* stream = g_file_replace(target.get(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &error);
  if (!stream) return Take(error, "cannot write " + output.string());
  Ref<GFileOutputStream> owned(stream);
  if (!gcab_cabinet_write_simple(cab.get(), G_OUTPUT_STREAM(stream), nullptr, nullptr, nullptr, &error)) {
    return Take(error, "cannot write " + output.string());
  }
  // Closing explicitly lets a failed final flush be reported; the Ref then only drops the
  // reference.
  if (!g_output_stream_close(G_OUTPUT_STREAM(stream), nullptr, &error)) return Take(error, "cannot close " + output.string());
  return {};
}

// `members` is cleared first, so any failure before extraction returns with it empty.
std::string ReadCabinet(const std::filesystem::path& path, std::vector<Member>& members) {
  members.clear();
  GError* error = nullptr;
  Ref<GFile> file(g_file_new_for_path(path.c_str()));
  GFileInputStream* stream = g_file_read(file.get(), nullptr, &error);
  if (!stream) return Take(error, "cannot read " + path.string());
  Ref<GFileInputStream> owned(stream);
  Ref<GCabCabinet> cab(gcab_cabinet_new());
  if (!gcab_cabinet_load(cab.get(), G_INPUT_STREAM(stream), nullptr, &error)) {
    return Take(error, path.string() + " is no cabinet");
  }
  // The members are extracted into a folder of our own, each under a plain name chosen here,
  // so no name stored in the cabinet decides where a file goes.
  char pattern[] = "/tmp/ceappmgr-XXXXXX";
  // mkdtemp fills in the XXXXXX of `pattern` in place, which is why it is a writable array.
  if (!mkdtemp(pattern)) return "cannot make a temporary folder";
  const std::filesystem::path scratch = pattern;
  // Removes the scratch folder on every return, including success, since the members have already
  // been copied into memory by then.
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{scratch};
  std::vector<std::string> names;
  // The unary + turns the captureless lambda into a plain function pointer for the C callback.
  // Each file's extract name is the list's size before the push ("0", "1", …), so scratch file i
  // always pairs with names[i]. Returning TRUE extracts every file.
  auto* callback = +[](GCabFile* f, gpointer user) -> gboolean {
    auto* list = static_cast<std::vector<std::string>*>(user);
    gcab_file_set_extract_name(f, std::to_string(list->size()).c_str());
    list->push_back(gcab_file_get_name(f));
    return TRUE;
  };
  Ref<GFile> dir(g_file_new_for_path(scratch.c_str()));
  if (!gcab_cabinet_extract_simple(cab.get(), dir.get(), callback, &names, nullptr, &error)) {
    return Take(error, "cannot extract " + path.string());
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::ifstream in(scratch / std::to_string(i), std::ios::binary);
    if (!in) return "cannot read member " + names[i];
    members.push_back({names[i], std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
  }
  return {};
}

}  // namespace cabinet
