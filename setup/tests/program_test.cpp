// Whole-program runs: installers built with setupbuild, run unattended on this test's fresh
// desktop machine (the test main points CESUITE_DESKTOP at it; the programs inherit it).
#include <gtest/gtest.h>

#include <signal.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/machine/machine.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "setup/tests/packages.h"

namespace fsys = std::filesystem;
using platform::testing::NewTempDir;
using platform::testing::ProgramOptions;
using platform::testing::ProgramRun;
using platform::testing::ReadFileBytes;
using platform::testing::RunProgram;
using platform::testing::StartedProgram;
using platform::testing::WriteFileBytes;

namespace {

// The one message-box line expected when the package can't be read. Its title stays "Quillon
// Setup" even for a description whose softwareName is Demo, unlike the write-failure message,
// which shows "Demo Setup".
const char kCorruptedLine[] =
    "messagebox: Quillon Setup\tERROR: corrupted setup data, please try to download this software again or contact "
    "the development company.";

fsys::path TempFolder() { return platform::machine::Machine::Desktop().FilesRoot() / "users" / "user" / "Temp"; }

// A folder that doesn't exist counts as empty, so the check passes whether the program removed its
// temporary folder or never made one.
bool Empty(const fsys::path& folder) { return !fsys::exists(folder) || fsys::is_empty(folder); }

// The lines of a text; with a prefix, only the lines that start with it (the message boxes
// among notes of Qt or of the sanitizers).
std::vector<std::string> Lines(const std::string& text, const std::string& prefix = "") {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // rfind at position 0 is a starts-with test; the default empty prefix matches every line, so
    // the whole text is kept.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::string Crc(const std::string& bytes) {
  char text[16];
  // crc32 seeded with 0 gives the plain CRC-32 of the bytes, printed as eight zero-padded
  // lowercase hex digits to match the checksums in the trace lines; the empty string gives
  // "00000000".
  std::snprintf(text, sizeof text, "%08lx", crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  return text;
}

struct Result {
  // The exit code, or 128 plus the signal number when the program was killed, as shells report it:
  // SIGTERM (15) gives 143.
  int code = -1;
  // Only the lines starting with "messagebox: ", so other notes on stderr don't break the
  // comparisons.
  std::vector<std::string> stderrLines;
  // Every line of the trace file; stays empty when the program wrote none.
  std::vector<std::string> trace;
};

class ProgramTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder with three sources: a 64x32 bitmap, an 8-byte readme and a
  // 200000-byte helper.dll.
  ProgramTest() : dir_(NewTempDir("program")) {
    // With 64 pixels a row is 192 bytes, already a multiple of four, so the file is 54 + 192 * 32
    // = 6198 bytes.
    WriteFileBytes(dir_ / "splash.bmp", setup::testing::Bitmap(64, 32, 0, 90, 200));
    WriteFileBytes(dir_ / "readme.txt", "read me\n");
    std::string data;
    // The bytes cycle through 0..250. The largest product, 199999 * 7919, is about 1.58e9 and
    // still fits an int. At 200000 bytes the file is larger than the 150000-byte limit of the
    // write-failure test.
    for (int i = 0; i < 200000; ++i) data += static_cast<char>((i * 7919) % 251);
    WriteFileBytes(dir_ / "helper.dll", data);
  }

  // setupbuild DESCRIPTION -o INSTALLER (the setup program of this build as stub).
  fsys::path Build(const std::string& json, const std::string& name = "setup-demo") {
    // The installer is written next to the description, named by `name` without the .json
    // extension.
    WriteFileBytes(dir_ / (name + ".json"), json);
    ProgramRun build = RunProgram({SETUPBUILD_EXE, (dir_ / (name + ".json")).string(), "-o", (dir_ / name).string(),
                                   "--stub", SETUP_EXE});
    // EXPECT rather than ASSERT, so the path is still returned and a failed build shows up again
    // when the installer is run.
    EXPECT_EQ(build.exitCode, 0) << build.err;
    return dir_ / name;
  }

  // Starts a program with its trace in trace.txt; waits for it unless `whileRunning` ends
  // it first.
  Result Run(const fsys::path& program, const std::function<void(StartedProgram&)>& whileRunning = {}) {
    const fsys::path trace = dir_ / "trace.txt";
    // A trace left by an earlier Run in the same test must not be read as this run's.
    fsys::remove(trace);
    ProgramOptions options;
    options.environment = {{"CESUITE_SETUP_TRACE", trace.string()}};
    StartedProgram started = platform::testing::StartProgram({program.string()}, options);
    // The callback runs while the program is alive and may end it; Wait then collects the result
    // either way.
    if (whileRunning) whileRunning(started);
    ProgramRun run = started.Wait();
    Result result;
    result.code = run.killedBy ? 128 + run.killedBy : run.exitCode;
    result.stderrLines = Lines(run.err, "messagebox: ");
    if (fsys::exists(trace)) result.trace = Lines(ReadFileBytes(trace));
    return result;
  }

  fsys::path dir_;
};

// Three setup files; the third goes below %TempSetupDir%, which the trace shows as
// qln001\bin\helper.dll.
const char* kDemo = R"({
  "product": {"softwareName": "Demo", "companyName": "ACME"},
  "appearance": {"windowTitle": "%SoftwareName% Setup", "splashBitmap": "splash.bmp"},
  "setupFiles": [{"source": "splash.bmp"}, {"source": "readme.txt"},
                 {"source": "helper.dll", "destination": "%TempSetupDir%\\bin\\"}]
})";

TEST_F(ProgramTest, AValidInstallerUnpacksItsSetupFilesAndRemovesThemAgain) {
  Result r = Run(Build(kDemo));
  EXPECT_EQ(r.code, 0);
  // The message is streamed only when the expectation fails, that is, when the vector has a first
  // line.
  EXPECT_TRUE(r.stderrLines.empty()) << r.stderrLines.front();
  const std::string temp = "C:\\users\\user\\Temp\\qln001";
  const std::string splash = "unpacked " + temp + "\\splash.bmp " + std::to_string(fsys::file_size(dir_ / "splash.bmp")) +
                             " " + Crc(ReadFileBytes(dir_ / "splash.bmp"));
  // 8 is the length of "read me\n".
  const std::string readme = "unpacked " + temp + "\\readme.txt 8 " + Crc("read me\n");
  const std::string helper = "unpacked " + temp + "\\bin\\helper.dll 200000 " + Crc(ReadFileBytes(dir_ / "helper.dll"));
  EXPECT_EQ(r.trace, (std::vector<std::string>{
                         "tempdir " + temp,
                         splash,  // the first pass: the splash alone
                         splash, readme, helper,
                         "removed " + temp + "\\splash.bmp",
                         "removed " + temp + "\\readme.txt",
                         "removed " + temp + "\\bin\\helper.dll",
                         "removed " + temp,
                     }));
  EXPECT_TRUE(Empty(TempFolder()));
}

// A setup-files pass that cannot write (a file size limit stands in for a full disk) says
// so; "corrupted setup data" stays for data that is damaged.
TEST_F(ProgramTest, SetupFilesThatCannotBeWrittenAreNotCalledCorrupted) {
  fsys::path installer = Build(kDemo);
  ProgramOptions options;
  // Below helper.dll's 200000 bytes, so writing the helper fails part-way.
  options.fileSizeLimit = 150000;
  options.ignoredSignals = {SIGXFSZ};  // writes past the limit fail with EFBIG instead
  ProgramRun run = RunProgram({installer.string()}, options);
  // ASSERT, so a program that died by a signal stops the test before its exit code is compared.
  ASSERT_EQ(run.killedBy, 0);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Lines(run.err, "messagebox: "),
            std::vector<std::string>{"messagebox: Demo Setup\tERROR: the setup files could not be written to the "
                                     "temporary folder, please free some disk space and try again."});
  EXPECT_TRUE(Empty(TempFolder()));  // what was written is removed again
}

TEST_F(ProgramTest, AnInstallerWhoseLastBytesAreOverwrittenSaysItIsCorrupted) {
  fsys::path installer = Build(kDemo);
  {
    // Opened for both reading and writing, so the file keeps its length and only its last four
    // bytes are replaced.
    std::fstream f(installer, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-4, std::ios::end);
    f.write("\xFF\xFF\xFF\xFF", 4);
  }
  Result r = Run(installer);
  EXPECT_EQ(r.code, 1);
  // Exactly one message box, and it is the corrupted-data one.
  EXPECT_EQ(r.stderrLines, std::vector<std::string>{kCorruptedLine});
  EXPECT_TRUE(Empty(TempFolder()));
}

TEST_F(ProgramTest, TheProgramWithoutAPackageSaysItIsCorrupted) {
  // The setup program on its own has no package appended to it.
  Result r = Run(SETUP_EXE);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.stderrLines, std::vector<std::string>{kCorruptedLine});
}

TEST_F(ProgramTest, ActiveSyncRequiredWithoutTheApplicationManagerShowsMessage8) {
  fsys::path installer = Build(R"({
    "product": {"softwareName": "Demo"},
    "flags": {"requiresActiveSync": true},
    "languages": [{"name": "English", "id": 1033, "default": true,
                   "messages": {"8": "%SoftwareName% needs ActiveSync. Setup cannot continue and will now exit."}}],
    "setupFiles": [{"source": "readme.txt"}]
  })");
  Result r = Run(installer);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.stderrLines,
            std::vector<std::string>{"messagebox: Quillon Setup\tDemo needs ActiveSync. Setup cannot continue and will now exit."});
  EXPECT_EQ(r.trace.size(), 2u);  // the folder made and removed, nothing unpacked
  EXPECT_TRUE(Empty(TempFolder()));
}

TEST_F(ProgramTest, EndingBySignalStillRemovesTheTemporaryFolder) {
  fsys::path installer = Build(kDemo);
  // Wait for the splash (the program then waits half a second), then ask the program to end.
  Result r = Run(installer, [this](StartedProgram& program) {
    // Polls up to 500 times, every 5 ms (about 2.5 s in all), for the trace to mention splash.bmp;
    // SIGTERM is sent even if it never does.
    for (int i = 0; i < 500; ++i) {
      std::string trace;
      // The trace file may not exist yet; the read then throws and is tried again on the next
      // round.
      try {
        trace = ReadFileBytes(dir_ / "trace.txt");
      } catch (const std::exception&) {
      }
      if (trace.find("splash.bmp") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    program.Kill(SIGTERM);
  });
  // Exit code 0 means the program finished normally before SIGTERM arrived, so the test is skipped
  // rather than failed.
  if (r.code == 0) GTEST_SKIP() << "the program ended before the signal came";
  EXPECT_EQ(r.code, 128 + SIGTERM);
  EXPECT_TRUE(Empty(TempFolder()));
  ASSERT_FALSE(r.trace.empty());
  // The last trace line is the removal of the folder itself, so the cleanup ran after the signal.
  EXPECT_EQ(r.trace.back(), "removed C:\\users\\user\\Temp\\qln001");
}

TEST_F(ProgramTest, DumpGivesBackTheDescriptionOfABuiltInstaller) {
  fsys::path installer = Build(kDemo);
  // --dump writes the installer's description as JSON, and --extract writes the packaged files
  // below the given folder.
  ASSERT_EQ(RunProgram({SETUPBUILD_EXE, "--dump", installer.string(), "-o", (dir_ / "dump.json").string(), "--extract",
                        (dir_ / "extracted").string()})
                .exitCode,
            0);
  const setupbuild::Json dump = setupbuild::Json::parse(ReadFileBytes(dir_ / "dump.json"));
  EXPECT_EQ(dump["product"]["softwareName"], "Demo");
  EXPECT_EQ(dump["appearance"]["splashBitmap"], "splash.bmp");
  ASSERT_EQ(dump["setupFiles"].size(), 3u);
  EXPECT_EQ(dump["setupFiles"][2]["destination"], "%TempSetupDir%\\bin\\");
  // Setup files are extracted under setup/<index>, counted from zero, so the third entry,
  // helper.dll, is under 2.
  EXPECT_EQ(ReadFileBytes(dir_ / "extracted" / "setup" / "2" / "helper.dll"), ReadFileBytes(dir_ / "helper.dll"));
  // Built again from its dump, the installer is the same, byte for byte.
  fsys::copy_file(dir_ / "dump.json", dir_ / "again.json");
  ASSERT_EQ(
      RunProgram({SETUPBUILD_EXE, (dir_ / "again.json").string(), "-o", (dir_ / "again").string(), "--stub", SETUP_EXE})
          .exitCode,
      0);
  // Rebuilding from the dumped description gives the same bytes as the first build, so dump and
  // build agree on every field the installer stores.
  EXPECT_EQ(ReadFileBytes(dir_ / "again"), ReadFileBytes(installer));
}

}  // namespace
