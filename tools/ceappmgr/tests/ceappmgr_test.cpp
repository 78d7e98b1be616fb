// The application manager stand-in: its INI reader, cabinets through libgcab (checked with
// the gcab tool too), and whole runs that put a cabinet's files on the device machine.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>

#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "platform/testing/run_program.h"
#include "platform/testing/testing.h"
#include "tools/ceappmgr/cabinet.h"
#include "tools/ceappmgr/ini.h"

namespace fsys = std::filesystem;
namespace reg = platform::registry;
using platform::testing::NewTempDir;
using platform::testing::RunProgram;
using platform::testing::ProgramOutput;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

namespace {

// Demo INI with CRLF line ends and a leading comment block; its "Setup created by ... with"
// comment and its quoted Uninstall value, which is the company followed by the component, both
// carry the same company, and Component points at the [Demo] section, whose CabFiles lists two
// cabinets separated by a comma.
constexpr char kIni[] =
    ";==================================================\r\n"
    "; Demo.ini\r\n"
    ";\r\n"
    "; Setup created by ACME Corp with\r\n"
    "[CEAppManager]\r\n"
    "Version = 1.0\r\n"
    "Component = Demo\r\n"
    "\r\n"
    "[Demo]\r\n"
    "Description = \"Demo tools\"\r\n"
    "Uninstall = \"ACME Corp Demo\"\r\n"
    "IconFile = \"demo.ico\"\r\n"
    "CabFiles = demo.arm.cab,demo.x86.cab\r\n";

// Quoted values come back without their quotes, and the comma list splits into separate entries in
// file order; CompanyOf yields the company alone, without the component name that ends the
// Uninstall value.
TEST(AppManagerIni, TheComponentItsSectionAndCabinetsAreRead) {
  auto ini = ceappmgr::ParseAppManagerIni(kIni);
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->version, "1.0");
  EXPECT_EQ(ini->component, "Demo");
  EXPECT_EQ(ini->description, "Demo tools");
  EXPECT_EQ(ini->uninstall, "ACME Corp Demo");
  EXPECT_EQ(ini->iconFile, "demo.ico");
  EXPECT_EQ(ini->cabFiles, (std::vector<std::string>{"demo.arm.cab", "demo.x86.cab"}));
  EXPECT_EQ(ceappmgr::CompanyOf(*ini), "ACME Corp");
}

// LF-only line ends are accepted, and Component "Tools" finds the section "[tools]", so section
// names match regardless of case; with no Uninstall value the company still comes out, here from
// the setup comment line.
TEST(AppManagerIni, WithoutAnUninstallLineTheCompanyComesFromTheComment) {
  auto ini = ceappmgr::ParseAppManagerIni(
      "; Setup created by ACME Corp with\n[CEAppManager]\nComponent = Tools\n[tools]\nCabFiles = t.cab\n");
  ASSERT_TRUE(ini);
  EXPECT_EQ(ini->cabFiles, std::vector<std::string>{"t.cab"});
  EXPECT_EQ(ceappmgr::CompanyOf(*ini), "ACME Corp");
}

// Each text must give no result and exactly this reason, so rewording a message breaks the test:
// empty input counts as a missing section, an absent component section is reported by the
// component's name, and an unclosed header quotes the header text.
TEST(AppManagerIni, FilesThatNameNoComponentAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "no [CEAppManager] section"},
      {"[CEAppManager]\nVersion = 1.0\n", "[CEAppManager] names no component"},
      {"[CEAppManager]\nComponent = Demo\n[Other]\n", "the component Demo has no section"},
      {"[CEAppManager\nComponent = Demo\n", "a section name without its \"]\": [CEAppManager"},
  };
  for (const auto& c : cases) {
    std::string why;
    // Streaming the text labels which case failed.
    EXPECT_FALSE(ceappmgr::ParseAppManagerIni(c.text, &why)) << c.text;
    EXPECT_EQ(why, c.why);
  }
}

// One small member and one of 100000 bytes; ReadCabinet returns an empty string on success and
// gives the members back in the order they were written, under their member names rather than the
// source file names (b.bin is stored as data.bin). Listing with the gcab tool checks that another
// reader accepts the cabinet.
TEST(Cabinet, WrittenCabinetsReadBackAndTheGcabToolListsThem) {
  const fsys::path dir = NewTempDir("cab");
  WriteFileBytes(dir / "a.txt", "alpha");
  WriteFileBytes(dir / "b.bin", std::string(100000, 'b'));
  ASSERT_EQ(cabinet::WriteCabinet(dir / "x.cab", {{"a.txt", dir / "a.txt"}, {"data.bin", dir / "b.bin"}}), "");
  std::vector<cabinet::Member> members;
  ASSERT_EQ(cabinet::ReadCabinet(dir / "x.cab", members), "");
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "a.txt");
  EXPECT_EQ(members[0].data, "alpha");
  EXPECT_EQ(members[1].name, "data.bin");
  EXPECT_EQ(members[1].data, std::string(100000, 'b'));
  const std::string listing = ProgramOutput({"gcab", "-l", (dir / "x.cab").string()});
  EXPECT_NE(listing.find("a.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("data.bin"), std::string::npos) << listing;

  // A file that begins with the cabinet signature but holds nothing valid after it must fail, and
  // the members vector left full by the earlier read must come back empty.
  WriteFileBytes(dir / "not.cab", "MSCF but not really");
  EXPECT_NE(cabinet::ReadCabinet(dir / "not.cab", members), "");
  EXPECT_TRUE(members.empty());
}

// Both backslash and slash separate folders and only the last part is kept; a last part that is
// ".." or empty gives an empty name.
TEST(Cabinet, MemberNamesAreCutToPlainFileNames) {
  EXPECT_EQ(cabinet::PlainMemberName("a.txt"), "a.txt");
  EXPECT_EQ(cabinet::PlainMemberName("..\\..\\Windows\\evil.dll"), "evil.dll");
  EXPECT_EQ(cabinet::PlainMemberName("sub/dir/b.txt"), "b.txt");
  EXPECT_EQ(cabinet::PlainMemberName(".."), "");
  EXPECT_EQ(cabinet::PlainMemberName("dir/"), "");
}

TEST(CeAppMgr, InstallsTheCabinetsOfEachIniFileOnTheDevice) {
  auto& desktop = platform::machine::Machine::Desktop();
  auto& device = platform::machine::Machine::Device();
  ASSERT_TRUE(desktop.Files().CreateDirectories(u"C:\\Program Files\\ACME\\Demo"));
  const fsys::path folder = *desktop.Files().Resolve(u"C:\\Program Files\\ACME\\Demo");
  const fsys::path src = NewTempDir("src");
  WriteFileBytes(src / "demo.exe", "device program");
  WriteFileBytes(src / "readme.txt", "read me");
  ASSERT_EQ(cabinet::WriteCabinet(folder / "demo.arm.cab", {{"demo.exe", src / "demo.exe"}}), "");
  // A member named with folders lands under its plain name.
  ASSERT_EQ(cabinet::WriteCabinet(folder / "demo.x86.cab", {{"..\\docs\\readme.txt", src / "readme.txt"}}), "");
  WriteFileBytes(folder / "Demo.ini", kIni);

  // The program gets the INI's desktop path, not the host path, so it must resolve it through the
  // desktop machine.
  const auto run = RunProgram({CEAPPMGR_PATH, "C:\\Program Files\\ACME\\Demo\\Demo.ini"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(*device.Files().Resolve(u"\\Program Files\\Demo\\demo.exe")), "device program");
  EXPECT_EQ(ReadFileBytes(*device.Files().Resolve(u"\\Program Files\\Demo\\readme.txt")), "read me");
  // The "..\docs" part of the member name leaves no folder behind on the device.
  EXPECT_FALSE(device.Files().Exists(u"\\Program Files\\docs"));
  auto installed = device.Registry().QueryValue(reg::Root::LocalMachine, u"Software\\Apps\\ACME Corp Demo", u"Instl");
  ASSERT_TRUE(installed);
  EXPECT_EQ(reg::DataAsDword(*installed), 1u);
}

// No cabinet exists beside this INI, so reading one fails: the run exits 1 with a "cannot read"
// message, and no key is created for the Uninstall name.
TEST(CeAppMgr, AMissingCabinetFailsAndRegistersNothing) {
  auto& desktop = platform::machine::Machine::Desktop();
  auto& device = platform::machine::Machine::Device();
  ASSERT_TRUE(desktop.Files().CreateDirectories(u"C:\\Demo"));
  WriteFileBytes(*desktop.Files().Resolve(u"C:\\Demo\\Demo.ini"), kIni);
  const auto run = RunProgram({CEAPPMGR_PATH, "C:\\Demo\\Demo.ini"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("ceappmgr: cannot read"), std::string::npos) << run.err;
  EXPECT_FALSE(device.Registry().KeyExists(reg::Root::LocalMachine, u"Software\\Apps\\ACME Corp Demo"));
}

}  // namespace
