// setupbuild: writes an installer (the setup program with a package appended) from a JSON
// description, and prints an installer's package back as that JSON.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "tools/ceappmgr/cabinet.h"
#include "tools/setupbuild/description.h"
#include "tools/setupbuild/dump.h"

namespace {

// Printed after every usage error and for -h or --help.
const char kUsage[] =
    "usage: setupbuild DESCRIPTION.json -o INSTALLER [--stub SETUP] [--package-only]\n"
    "                  [--volume-size BYTES] [--level 0-9] [--threads N]\n"
    "       setupbuild --dump INSTALLER [-o DESCRIPTION.json] [--extract DIR] [--codepage N]\n"
    "       setupbuild --cab CABINET FILE[=MEMBER]...\n";

// Usage problems exit with status 2, while build and dump failures exit with 1.
[[noreturn]] void Usage(const std::string& problem) {
  std::cerr << "setupbuild: " << problem << "\n" << kUsage;
  std::exit(2);
}

// Reads a base-10 number. Empty text, trailing characters such as in "12k", or an out-of-range
// value that sets errno all end in a usage error.
std::uint64_t NumberArgument(const std::string& option, const char* text) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (!*text || *end || errno != 0) Usage(option + " needs a number");
  return value;
}

// The setup program built beside this tool.
std::filesystem::path DefaultStub() {
  std::error_code ec;
  // /proc/self/exe names this program on Linux. If it cannot be read, the stub falls back to the
  // relative path "setup".
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("setup") : self.parent_path() / "setup";
}

}  // namespace

// A device cabinet from files, each stored under its file name or the name after "=".
int MakeCabinet(int argc, char** argv) {
  // argv[2] is the cabinet, and each later argument is one file.
  if (argc < 4) Usage("--cab needs the cabinet and at least one file");
  std::vector<std::pair<std::string, std::filesystem::path>> members;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    std::size_t equals = arg.find('=');
    std::filesystem::path source = arg.substr(0, equals);
    // "a/b.txt=docs/x" stores the file a/b.txt as "docs/x". Without "=", substr keeps the whole
    // argument, and the member is named "b.txt".
    members.emplace_back(equals == std::string::npos ? source.filename().string() : arg.substr(equals + 1), source);
  }
  // An empty string means success. Anything else is the error message.
  std::string error = cabinet::WriteCabinet(argv[2], members);
  if (!error.empty()) {
    std::cerr << "setupbuild: " << error << "\n";
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  // --cab is recognized only as the first argument, and its arguments bypass the option loop.
  if (argc >= 2 && std::string(argv[1]) == "--cab") return MakeCabinet(argc, argv);
  std::string input, output, dump, extract, stub;
  bool packageOnly = false;
  std::optional<std::uint64_t> volumeSize;
  setupbuild::ArchiveOptions archive;
  unsigned codePage = 65001;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as this option's value and advances i past it.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "-o" || arg == "--output") output = value();
    else if (arg == "--dump") dump = value();
    else if (arg == "--extract") extract = value();
    else if (arg == "--stub") stub = value();
    else if (arg == "--package-only") packageOnly = true;
    else if (arg == "--volume-size") volumeSize = NumberArgument(arg, value());
    else if (arg == "--level") archive.level = static_cast<int>(NumberArgument(arg, value()));
    else if (arg == "--threads") archive.threads = static_cast<unsigned>(NumberArgument(arg, value()));
    else if (arg == "--codepage") codePage = static_cast<unsigned>(NumberArgument(arg, value()));
    else if (arg == "-h" || arg == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (!arg.empty() && arg[0] == '-') Usage("unknown option " + arg);
    else if (input.empty()) input = arg;
    else Usage("more than one description given");
  }
  // The level is checked once, after all arguments are read, whichever mode runs.
  if (archive.level < 0 || archive.level > 9) Usage("--level takes 0 to 9");

  try {
    // Dump mode is handled before the build checks, so here -o names the JSON output rather than
    // an installer.
    if (!dump.empty()) {
      if (!input.empty()) Usage("--dump takes no description");
      setupbuild::DumpOptions options;
      options.codePage = codePage;
      if (!extract.empty()) options.extractTo = extract;
      // Extracted sources are written relative to the folder of the output JSON.
      if (!output.empty()) options.sourceBase = std::filesystem::absolute(output).parent_path();
      std::string text = setupbuild::FormatDescription(setupbuild::DumpInstaller(dump, options));
      if (output.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
      } else {
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // A failed open leaves the stream failed, so it is reported here together with write
        // errors.
        if (!out.flush()) throw setupbuild::BuildError("cannot write " + output);
      }
      return 0;
    }
    if (input.empty()) Usage("no description given");
    if (output.empty()) Usage("no output given (-o INSTALLER)");
    setupbuild::Description description = setupbuild::ReadDescriptionFile(input);
    setupbuild::BuildOptions options;
    options.packageOnly = packageOnly;
    options.stub = stub.empty() ? DefaultStub() : std::filesystem::path(stub);
    options.archive = archive;
    // --volume-size, when given, overrides the volume size in the description.
    options.archive.volumeSize = volumeSize.value_or(description.volumeSize);
    setupbuild::WriteInstaller(description.input, options, output);
    return 0;
  } catch (const setupbuild::BuildError& e) {
    std::cerr << "setupbuild: " << e.what() << "\n";
    return 1;
  }
}
