/*
 * Tests ReadPeVersion on the hand-built image from MakePe. A good image is read in both the PE32
 * and PE32+ layouts. Then single damages, each on a fresh copy, must each fail with a reason
 * containing an expected phrase. Last, a file is read through a machine's Windows file system.
 */
#include "platform/fs/peversion.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/fs/tests/pe_fixture.h"
#include "platform/machine/machine.h"
#include "platform/testing/testing.h"

namespace platform::fs {
namespace {

using testing::MakePe;
using testing::PutU16;
using testing::PutU32;

TEST(PeVersion, ReadsTheFixedInformationOfPe32AndPe32Plus) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus);
    testing::PeOptions options;
    options.pe32plus = plus;
    // 65535 checks that each 16-bit part is read unsigned and in full. The product version keeps
    // MakePe's default of 5.6.7.8.
    options.fileVersion = {10, 0, 65535, 1};
    std::string why;
    auto info = ReadPeVersion(MakePe(options), &why);
    ASSERT_TRUE(info) << why;
    EXPECT_EQ(FormatVersion(info->fileVersion), "10.0.65535.1");
    EXPECT_EQ(FormatVersion(info->productVersion), "5.6.7.8");
  }
}

TEST(PeVersion, DamagedImagesGiveNoVersionAndSayWhy) {
  const std::string good = MakePe();
  // These offsets follow the PE32 layout MakePe builds by default. The data directories start 96
  // bytes into the optional header at 8 bytes each, so directories + 16 is the resource entry's
  // address. The section header follows the 224-byte optional header.
  const std::size_t coff = testing::kPeHeader + 4;
  const std::size_t directories = coff + 20 + 96;
  const std::size_t section = coff + 20 + 224;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* why;
  };
  // Each damage changes one field. why is matched as a substring, so a case pins only the telling
  // part of the message.
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "too short for an executable"},
      {"no MZ", [](std::string& b) { b[0] = 'X'; }, "no executable header"},
      {"PE header beyond the end", [](std::string& b) { PutU32(b, 0x3C, 0xFFFFFFF0); }, "PE header"},
      {"no PE signature", [](std::string& b) { b[testing::kPeHeader] = 'N'; }, "no PE header"},
      {"unknown optional header", [&](std::string& b) { PutU16(b, coff + 20, 0x107); }, "an unknown optional header"},
      {"no resources", [&](std::string& b) { PutU32(b, directories + 16, 0); }, "no resources"},
      {"too many sections", [&](std::string& b) { PutU16(b, coff + 2, 0xFFFF); }, "a bad number of sections"},
      {"resources in no section", [&](std::string& b) { PutU32(b, directories + 16, 0x9000); },
       "an address lies in no section"},
      {"section data beyond the file", [&](std::string& b) { PutU32(b, section + 20, 0x7FFFFFF0); },
       "resource directory"},
      {"huge entry count", [](std::string& b) { PutU16(b, testing::kResources + 14, 0xFFFF); },
       "resource directory entries lie outside the resources"},
      {"no version type", [](std::string& b) { PutU32(b, testing::kResources + 24, 6); }, "no version resource"},
      {"leaf where a directory belongs", [](std::string& b) { PutU32(b, testing::kResources + 28, 0x68); },
       "the resource tree is malformed"},
      {"directory pointing outside", [](std::string& b) { PutU32(b, testing::kResources + 28, 0x8000FFF0); },
       "a resource directory lies outside the resources"},
      {"data larger than its section", [](std::string& b) { PutU32(b, testing::kResources + 0x6C, 0x10000); },
       "the version resource runs past its section"},
      {"wrong key", [](std::string& b) { PutU16(b, testing::kVersionBlock + 6, 'X'); },
       "the version resource has no VS_VERSION_INFO key"},
      {"value too short", [](std::string& b) { PutU16(b, testing::kVersionBlock + 2, 51); },
       "the version resource has no fixed information"},
      {"length past the data", [](std::string& b) { PutU16(b, testing::kVersionBlock, 0xFFFF); },
       "the version resource has no fixed information"},
      {"bad signature", [](std::string& b) { PutU32(b, testing::kVersionBlock + 40, 0xFEEF04BC); },
       "the fixed information's signature is wrong"},
      {"cut short", [](std::string& b) { b.resize(b.size() - 10); }, "version resource"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own copy, so damages never add up.
    std::string image = good;
    c.damage(image);
    std::string why;
    EXPECT_FALSE(ReadPeVersion(image, &why));
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(PeVersion, ReadsAMachineFile) {
  auto& desktop = machine::Machine::Desktop();
  // The file is written under the host root with one letter case and read through C: with another,
  // so drive and names match regardless of case.
  platform::testing::WriteFileBytes(desktop.FilesRoot() / "Tools" / "app.exe", MakePe());
  auto info = ReadPeVersion(desktop.Files(), u"c:\\tools\\APP.EXE");
  ASSERT_TRUE(info);
  EXPECT_EQ(FormatVersion(info->fileVersion), "1.2.3.4");
  std::string why;
  EXPECT_FALSE(ReadPeVersion(desktop.Files(), u"C:\\Tools\\none.exe", &why));
  // A missing file reports the open error by its name.
  EXPECT_EQ(why, "the file cannot be opened: ERROR_FILE_NOT_FOUND");
}

}  // namespace
}  // namespace platform::fs
