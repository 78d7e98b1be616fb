/*
 * Creates one scratch folder per process on first use and hands out fresh subfolders inside it,
 * plus whole-file byte reads and writes that throw std::runtime_error when the file cannot be
 * opened.
 */
#include "platform/testing/testing.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace platform::testing {

namespace {
std::filesystem::path MakeScratch() {
  std::filesystem::path base = CESUITE_TEST_TMP_DEFAULT;
  // A CESUITE_TEST_TMP that is set but empty is ignored, so the build's default base stays.
  if (const char* t = std::getenv("CESUITE_TEST_TMP"); t && *t) base = t;
  std::filesystem::create_directories(base);
  // mkdtemp replaces the six X's in place with a unique suffix and creates the folder, so
  // processes sharing a base never share a folder.
  std::string templ = (base / "cesuite-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create scratch folder in " + base.string());
  return templ;
}
}  // namespace

const std::filesystem::path& ScratchDir() {
  // Built on the first call; if MakeScratch throws, the static stays uninitialized and the next
  // call tries again.
  static const std::filesystem::path dir = MakeScratch();
  return dir;
}

std::filesystem::path NewTempDir(const std::string& hint) {
  static int counter = 0;
  std::filesystem::path dir;
  // A name can already be taken, so the counter keeps rising until one is free: hint "t" tries t1,
  // t2, and so on.
  do {
    dir = ScratchDir() / (hint + std::to_string(++counter));
  } while (std::filesystem::exists(dir));
  std::filesystem::create_directories(dir);
  return dir;
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace platform::testing
