// TRapiTool against device machines made by each test, through our rapi.dll placed in the
// test's desktop as cemachine install-activesync places it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "setup/device/probe_image.h"
#include "setup/device/rapitool.h"
#include "setup/package/binary_reader.h"

namespace {

using platform::machine::Machine;
using setup::device::TRapiTool;
namespace reg = platform::registry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// These are the predefined root key handles for the current user and local machine hives, passed
// as the plain numbers the tool's key calls take.
constexpr std::uint32_t kHKCU = 0x80000001u, kHKLM = 0x80000002u;

// Copies the rapi library built at RAPI_LIBRARY into the desktop's System32, overwriting any
// earlier copy, so every fixture test finds the current build.
void InstallRapi() {
  // Resolve maps the desktop path to a host file; ASSERT in this void helper ends only the helper.
  auto target = Machine::Desktop().Files().Resolve(u"C:\\Windows\\System32\\rapi.dll");
  ASSERT_TRUE(target.ok());
  std::filesystem::copy_file(RAPI_LIBRARY, *target, std::filesystem::copy_options::overwrite_existing);
}

// Changes a setting of the device machine; the tests use keys such as processor-type, platform,
// os-version, owner and connected.
void SetDevice(const std::string& key, const std::string& value) { Machine::Device().SetSetting(key, value); }

// Checks for the file at the device root and the LocalMachine key that a probe run would leave if
// it were not cleaned up.
bool DeviceHasProbeLeftovers() {
  return Machine::Device().Files().Exists(u"\\qLN.exe") ||
         Machine::Device().Registry().KeyExists(reg::Root::LocalMachine, u"Software\\ZR");
}

class RapiToolTest : public ::testing::Test {
 protected:
  // Runs before each TEST_F, so the remote API library is present for each of them.
  void SetUp() override {
    InstallRapi();
    Machine::Device();  // the device exists, in its cradle
  }

  // Builds a tool with a 1500 ms wait bound and hooks that record into the fixture. The default
  // probes are the ones the package carries, and a test may pass its own for every slot.
  std::unique_ptr<TRapiTool> MakeTool(std::array<std::string_view, setup::device::kProbeSlots> probes =
                                          setup::device::CarriedProbes()) {
    setup::device::RapiToolOptions options;
    options.desktop = &Machine::Desktop().Files();
    options.probes = probes;
    options.waitBound = std::chrono::milliseconds(1500);
    // The tool calls pumpEvents while it waits and between file pieces. The hook counts each call
    // and runs onPump_, so a test can act in the middle of a wait.
    options.pumpEvents = [this] {
      ++pumps_;
      if (onPump_) onPump_();
    };
    options.trace = [this](const std::string& line) { trace_.push_back(line); };
    auto tool = std::make_unique<TRapiTool>(options);
    // ConnectProgress is called with false when a connect attempt opens its window and with true
    // when it ends.
    tool->ConnectProgress = [this](bool ended) { progress_.push_back(ended); };
    return tool;
  }

  // The number of pumpEvents calls since the last reset.
  int pumps_ = 0;
  std::function<void()> onPump_;
  std::vector<std::string> trace_;
  std::vector<bool> progress_;
};

// A plain TEST skips the fixture's SetUp, so InstallRapi is not called for this tool.
TEST(RapiToolWithoutSync, EveryOperationFailsWhenTheDesktopHasNoRemoteApi) {
  setup::device::RapiToolOptions options;
  options.desktop = &Machine::Desktop().Files();
  options.probes = setup::device::CarriedProbes();
  TRapiTool tool(options);
  // The outputs are given values first, to show that a failed GetOwnerInfo clears its text while a
  // failed GetFreeStoreSpace leaves its number alone.
  std::string text = "x";
  std::uint32_t bytes = 7;
  EXPECT_FALSE(tool.IsBound());
  EXPECT_FALSE(tool.CheckDevice());
  EXPECT_FALSE(tool.Connect(true));
  EXPECT_FALSE(tool.IsConnected());
  EXPECT_FALSE(tool.GetOwnerInfo(0, text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(tool.GetOSVersion(2, text));
  EXPECT_EQ(tool.GetProcessorType(), -1);
  EXPECT_FALSE(tool.GetFreeStoreSpace(bytes));
  EXPECT_EQ(bytes, 7u);
  EXPECT_FALSE(tool.OpenDeviceKey(kHKLM, "Software"));
  // Disconnect succeeds even though nothing was ever connected.
  EXPECT_TRUE(tool.Disconnect());
}

// The device setting is in type; name and index are what ProcessorName and ProcessorIndex must
// give; probed is whether Connect should report that a probe told something.
struct ProcessorCase {
  const char* type;
  const char* processorName;  // the device's own name of its processor
  const char* name;
  int index;
  bool xscale;
  bool probed;
};

TEST_F(RapiToolTest, ConnectRunsTheProbeOfTheDevicesProcessorAndLeavesNothingBehind) {
  const ProcessorCase cases[] = {
      {"2577", "PXA270", "STRONGARM", 9, true, true}, {"2577", "SA1110", "STRONGARM", 9, false, true},
      {"1824", "", "ARM720", 1, false, true},          {"4000", "", "MIPS4000", 8, false, true},
      {"10003", "", "SH3", 4, false, true},            {"10005", "", "SH4", 5, false, true},
      {"586", "", "", 0, false, false},
  };
  // Type 586 has no probe, so Connect returns false, yet the connection stays up, and the platform
  // and serial stay empty.
  for (const ProcessorCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.processorName);
    SetDevice("processor-type", c.type);
    SetDevice("processor-name", c.processorName);
    SetDevice("platform", "PocketPC");
    SetDevice("identifier", "00a1ff10");
    // Cleared so that each tool's attempt shows its own pair of progress calls.
    progress_.clear();
    auto tool = MakeTool();
    EXPECT_EQ(tool->Connect(false), c.probed);
    EXPECT_TRUE(tool->IsConnected());  // connected even when the probe told nothing
    EXPECT_THAT(progress_, ElementsAre(false, true));
    EXPECT_EQ(setup::device::ProcessorName(tool->GetProcessorType()), c.name);
    EXPECT_EQ(setup::device::ProcessorIndex(tool->GetProcessorType()), c.index);
    EXPECT_EQ(tool->DevicePlatform(), c.probed ? "PocketPC" : "");
    // The probe reports the identifier "00a1ff10" in upper case.
    EXPECT_EQ(tool->DeviceSerial(), c.probed ? "00A1FF10" : "");
    EXPECT_EQ(tool->IsXScale(), c.xscale);
    EXPECT_FALSE(DeviceHasProbeLeftovers());
    // The probe's findings are kept, but reported only while connected.
    EXPECT_TRUE(tool->Disconnect());
    EXPECT_EQ(tool->DevicePlatform(), "");
    EXPECT_FALSE(tool->IsXScale());
  }
}

TEST_F(RapiToolTest, ADeviceOutOfItsCradleNeverConnectsAndTheWaitEndsAtItsBound) {
  // With connected set to 0, the device is out of its cradle and no attempt can succeed.
  SetDevice("connected", "0");
  auto tool = MakeTool();
  EXPECT_FALSE(tool->CheckDevice());
  // A handler run during the wait cannot start a second attempt.
  std::vector<bool> nested;
  // Runs during the first pump of the wait and records, once, whether the tool counts as
  // connecting and refuses the nested Connect.
  onPump_ = [&] {
    if (nested.empty()) nested.push_back(tool->IsConnecting() && !tool->Connect(true));
  };
  EXPECT_FALSE(tool->Connect(true));
  onPump_ = nullptr;
  EXPECT_THAT(nested, ElementsAre(true));
  EXPECT_FALSE(tool->IsConnected());
  EXPECT_FALSE(tool->IsConnecting());
  EXPECT_THAT(progress_, ElementsAre(false, true));  // the window came and went
  // A single trace line names the bound that ended the wait.
  ASSERT_EQ(trace_.size(), 1u);
  EXPECT_THAT(trace_[0], HasSubstr("no connection within 1500 ms"));
  EXPECT_GT(pumps_, 0);  // the user interface was served while waiting
  // Back in the cradle, the same tool connects.
  SetDevice("connected", "1");
  EXPECT_TRUE(tool->CheckDevice());
  EXPECT_TRUE(tool->Connect(false));
}

// Every probe slot gets a script that exits without reporting anything.
TEST_F(RapiToolTest, AProbeThatNeverReportsEndsTheAttemptAtTheBound) {
  const std::string silent = "#!/bin/sh\nexit 0\n";
  auto tool = MakeTool({silent, silent, silent, silent});
  EXPECT_FALSE(tool->Connect(false));
  EXPECT_FALSE(tool->IsConnected());
  EXPECT_THAT(progress_, ElementsAre(false, true));
  ASSERT_EQ(trace_.size(), 1u);
  EXPECT_THAT(trace_[0], HasSubstr("probe did not report"));
  // An attempt that fails still removes what the probe put on the device.
  EXPECT_FALSE(DeviceHasProbeLeftovers());
}

TEST_F(RapiToolTest, CheckDeviceEndsAConnectionToADeviceThatNoLongerAnswers) {
  auto tool = MakeTool();
  ASSERT_TRUE(tool->Connect(false));
  EXPECT_TRUE(tool->CheckDevice());
  EXPECT_TRUE(tool->IsConnected());
  // Once the device stops answering, the next CheckDevice fails and also drops the connection.
  SetDevice("connected", "0");
  EXPECT_FALSE(tool->CheckDevice());
  EXPECT_FALSE(tool->IsConnected());
}

// GetOwnerInfo index 0 is the owner name and 1 is the company. GetOSVersion 0 and 1 give the major
// and minor parts, and 2 gives "major.minor" without the third part, so "5.1.1700" gives "5.1".
TEST_F(RapiToolTest, OwnerCompanySitsAtItsSystemsOffsetAndVersionIsReadAsText) {
  struct Case {
    const char* version;
    const char* major;
    const char* minor;
    const char* full;
  } cases[] = {{"5.1.1700", "5", "1", "5.1"}, {"2.11.0", "2", "11", "2.11"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    SetDevice("os-version", c.version);
    SetDevice("owner", "Ann Lee");  // rewrites the record with the company where this system keeps it
    SetDevice("company", "Quill Works");
    auto tool = MakeTool();
    ASSERT_TRUE(tool->Connect(false));
    std::string text;
    EXPECT_TRUE(tool->GetOwnerInfo(0, text));
    EXPECT_EQ(text, "Ann Lee");
    EXPECT_TRUE(tool->GetOwnerInfo(1, text));
    EXPECT_EQ(text, "Quill Works");
    EXPECT_TRUE(tool->GetOSVersion(0, text));
    EXPECT_EQ(text, c.major);
    EXPECT_TRUE(tool->GetOSVersion(1, text));
    EXPECT_EQ(text, c.minor);
    EXPECT_TRUE(tool->GetOSVersion(2, text));
    EXPECT_EQ(text, c.full);
  }
}

// Device texts are UTF-16 in little-endian order. Reading stops at a NUL unit, at a buffer of 8192
// units, or at the last whole unit, whichever comes first.
TEST_F(RapiToolTest, DeviceTextsStopAtTheirBufferAndFirstNul) {
  auto& hive = Machine::Device().Registry();
  // An owner record of 10000 units without a NUL: the name is cut at 8192 units.
  std::vector<std::uint8_t> record(20000, 0);
  // Each even byte is 'a' and each odd byte is zero, which makes 10000 'a' units.
  for (std::size_t i = 0; i < record.size(); i += 2) record[i] = 'a';
  hive.SetValue(reg::Root::CurrentUser, u"ControlPanel\\Owner", reg::Value{u"Owner", reg::REG_BINARY, record});
  // A string value with no NUL and an odd byte at its end, and one with a NUL inside.
  hive.SetValue(reg::Root::LocalMachine, u"Software\\T", reg::Value{u"Odd", reg::REG_SZ, {'h', 0, 'i', 0, '!'}});
  // Here the text is "a", then a NUL unit, then "b", so the read stops at "a".
  hive.SetValue(reg::Root::LocalMachine, u"Software\\T", reg::Value{u"Nul", reg::REG_SZ, {'a', 0, 0, 0, 'b', 0}});
  auto tool = MakeTool();
  ASSERT_TRUE(tool->Connect(false));
  std::string text;
  ASSERT_TRUE(tool->GetOwnerInfo(0, text));
  EXPECT_EQ(text, std::string(8192, 'a'));
  ASSERT_TRUE(tool->OpenDeviceKey(kHKLM, "Software\\T"));
  ASSERT_TRUE(tool->ReadDeviceString("Odd", text));
  EXPECT_EQ(text, "hi");
  ASSERT_TRUE(tool->ReadDeviceString("Nul", text));
  EXPECT_EQ(text, "a");
  // A missing value fails and leaves the text empty.
  EXPECT_FALSE(tool->ReadDeviceString("Missing", text));
  EXPECT_EQ(text, "");
}

// The arguments of AddDeviceBuild are the name, the excluded platforms, the processor set, the
// extra processor set, the minimum version and the maximum version.
TEST_F(RapiToolTest, AddDeviceBuildSplitsVersionTexts) {
  auto tool = MakeTool();
  struct Case {
    const char* text;
    int major, minor;
  } cases[] = {{"4.21", 4, 21}, {"4", 4, 0}, {"", 0, 0}, {"3.5.9", 3, 5}, {".7", 0, 7}, {"x.2", 0, 2}};
  // The same text is used as both the minimum and the maximum, so both bounds must come out equal.
  for (const Case& c : cases) tool->AddDeviceBuild(c.text, "", 0x12345, 0xFFFF0001u, c.text, c.text);
  ASSERT_EQ(tool->DeviceBuilds().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    const auto& b = *tool->DeviceBuilds()[i];
    EXPECT_EQ(b.MinMajor, cases[i].major);
    EXPECT_EQ(b.MinMinor, cases[i].minor);
    EXPECT_EQ(b.MaxMajor, cases[i].major);
    EXPECT_EQ(b.MaxMinor, cases[i].minor);
    // Only the low 16 bits of each set are kept: 0x12345 becomes 0x2345, and 0xFFFF0001 becomes
    // 0x0001.
    EXPECT_EQ(b.ProcessorSet, 0x2345);  // the low 16 bits
    EXPECT_EQ(b.ExtraProcessorSet, 0x0001);
  }
}

TEST_F(RapiToolTest, TheStreamFormRoundTripsAndALoadWithoutApplyOnlyReadsPast) {
  auto tool = MakeTool();
  tool->AddDeviceBuild("a.cab", "Palm PC, Smartphone", 0x200, 0x2, "3.0", "4.20");
  tool->AddDeviceBuild("b.cab", "", 0xFFFF, 0, "4", "");
  std::string stream;
  tool->SaveDeviceBuilds(stream);
  stream += "tail";
  // The expected layout is a four-byte little-endian count, then for each build the name and the
  // excluded platforms as NUL-ended texts, the processor set and the extra set as four-byte
  // little-endian words (0x200 is written 00 02 00 00), and the two version texts, each NUL-ended.
  const std::string expectedStart = std::string("\x02\0\0\0a.cab\0Palm PC, Smartphone\0\x00\x02\0\0\x02\0\0\0" "3.0\0" "4.20\0", 43);
  EXPECT_EQ(stream.substr(0, expectedStart.size()), expectedStart);

  setup::package::MemorySource source(stream);
  setup::package::BinaryReader in(source);
  auto other = MakeTool();
  other->AddDeviceBuild("old.cab", "", 1, 0, "", "");
  // When apply is false, the records are read and checked but the list is left as it was.
  ASSERT_TRUE(other->LoadDeviceBuilds(in, false));
  EXPECT_EQ(other->DeviceBuilds().size(), 1u);  // untouched
  EXPECT_EQ(in.Bytes(4), "tail");               // but the records were consumed
  // Rewinds to the first byte so that the same records can be read again, this time applied.
  in.Seek(0);
  ASSERT_TRUE(other->LoadDeviceBuilds(in, true));
  ASSERT_EQ(other->DeviceBuilds().size(), 2u);
  EXPECT_EQ(other->DeviceBuilds()[1]->Name, "b.cab");
  EXPECT_EQ(other->DeviceBuilds()[1]->MinMajor, 4);
  std::string again;
  other->SaveDeviceBuilds(again);
  // Saving the loaded list again gives back the saved bytes, without the appended tail.
  EXPECT_EQ(again, stream.substr(0, stream.size() - 4));
  // A cut stream is refused and leaves the list as it was.
  const std::string cutBytes = stream.substr(0, 20);
  setup::package::MemorySource cut(cutBytes);
  setup::package::BinaryReader cutIn(cut);
  EXPECT_FALSE(other->LoadDeviceBuilds(cutIn, true));
  EXPECT_EQ(other->DeviceBuilds().size(), 2u);
}

struct BuildCase {
  const char* what;
  const char* platform;
  const char* osVersion;
  std::vector<std::array<const char*, 4>> builds;  // name, excluded platforms, min, max
  const char* found;                               // "" when none fits
};

// A build fits when its processor set holds the device's processor, the device's platform is not
// in its excluded list, and the OS major and minor parts each lie within their own bounds.
// FindDeviceBuild picks the last fitting build in the list.
TEST_F(RapiToolTest, FindDeviceBuildChoosesTheLastFittingBuild) {
  const BuildCase cases[] = {
      {"Palm PC2 is excluded by Palm PC", "Palm PC2", "3.0.0", {{"x.cab", "Palm PC", "3.0", "4.20"}}, ""},
      {"Palm PC 51 is not in the list", "Palm PC51", "3.0.0", {{"x.cab", "Palm PC", "3.0", "4.20"}}, "x.cab"},
      {"excluded among others, trimmed", "PocketPC", "3.0.0", {{"x.cab", " Smartphone , pocket pc ", "3.0", "4.20"}}, ""},
      {"no excluded platforms", "PocketPC", "3.0.0", {{"x.cab", "", "3.0", "4.20"}}, "x.cab"},
      {"minor above its bound", "PocketPC", "4.21.0", {{"x.cab", "", "3.0", "4.20"}}, ""},
      {"each part alone", "PocketPC", "3.5.0", {{"x.cab", "", "3.0", "4.0"}}, ""},
      {"major below", "PocketPC", "2.11.0", {{"x.cab", "", "3.0", "5.20"}}, ""},
      {"the later of two", "PocketPC", "4.20.0", {{"a.cab", "", "3.0", "4.20"}, {"b.cab", "", "4.0", "5.20"}}, "b.cab"},
      {"a later unfit one is passed", "PocketPC", "4.20.0", {{"a.cab", "", "3.0", "4.20"}, {"b.cab", "", "5", "5"}}, "a.cab"},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetDevice("platform", c.platform);
    SetDevice("os-version", c.osVersion);
    auto tool = MakeTool();
    // Bit 9 is processor index 9, the STRONGARM index in the processor table above, and each build
    // here has only that bit set.
    for (const auto& b : c.builds) tool->AddDeviceBuild(b[0], b[1], 1u << 9, 0, b[2], b[3]);
    ASSERT_TRUE(tool->Connect(false));
    // The name starts with another value to show that it is cleared when no build fits.
    std::string name = "stale";
    EXPECT_EQ(tool->FindDeviceBuild(name), *c.found != 0);
    EXPECT_EQ(name, c.found);
  }
}

TEST_F(RapiToolTest, ProcessorSetsDecideTheFitAndTheExtraSet) {
  SetDevice("processor-type", "4000");  // MIPS4000, index 8
  auto tool = MakeTool();
  // MIPS4000 has index 8, so bit 8 fits this device and bit 9 does not; both builds carry bit 8 in
  // their extra set.
  tool->AddDeviceBuild("mips.cab", "", 1u << 8, 1u << 8, "0.0", "9.99");
  tool->AddDeviceBuild("arm.cab", "", 1u << 9, 1u << 8, "0.0", "9.99");
  ASSERT_TRUE(tool->Connect(false));
  // The build name is matched without regard to case.
  EXPECT_TRUE(tool->BuildFitsDevice("MIPS.CAB"));
  EXPECT_FALSE(tool->BuildFitsDevice("arm.cab"));
  std::string name;
  ASSERT_TRUE(tool->FindDeviceBuild(name));
  EXPECT_EQ(name, "mips.cab");
  // The extra set is checked on the build that FindDeviceBuild picked: bit 8 here, and bit 9 for
  // the second tool, which gives false.
  EXPECT_TRUE(tool->BuildHasExtraProcessor());
  auto other = MakeTool();
  other->AddDeviceBuild("mips.cab", "", 1u << 8, 1u << 9, "0.0", "9.99");
  ASSERT_TRUE(other->Connect(false));
  EXPECT_FALSE(other->BuildHasExtraProcessor());
}

TEST_F(RapiToolTest, FilesGoToTheDeviceAndBackByteIdentical) {
  auto tool = MakeTool();
  ASSERT_TRUE(tool->Connect(false));
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>(i * 7 % 251);  // three pieces
  platform::testing::WriteFileBytes(*Machine::Desktop().Files().Resolve(u"C:\\data.bin"), content);
  // Reset so that only the pumps during the upload are counted.
  pumps_ = 0;
  ASSERT_TRUE(tool->UploadFile("C:\\data.bin", "\\My Documents\\data.bin"));
  EXPECT_GE(pumps_, 3);  // the user interface was served between pieces
  EXPECT_EQ(platform::testing::ReadFileBytes(*Machine::Device().Files().Resolve(u"\\My Documents\\data.bin")), content);
  ASSERT_TRUE(tool->DownloadFile("\\My Documents\\data.bin", "C:\\back.bin"));
  EXPECT_EQ(platform::testing::ReadFileBytes(*Machine::Desktop().Files().Resolve(u"C:\\back.bin")), content);
  // An empty file is copied too.
  platform::testing::WriteFileBytes(*Machine::Desktop().Files().Resolve(u"C:\\empty"), "");
  EXPECT_TRUE(tool->UploadFile("C:\\empty", "\\empty"));
  EXPECT_TRUE(Machine::Device().Files().FileExists(u"\\empty"));
  // A missing desktop file creates nothing on the device; a missing device file nothing here.
  EXPECT_FALSE(tool->UploadFile("C:\\missing.bin", "\\missing.bin"));
  EXPECT_FALSE(Machine::Device().Files().Exists(u"\\missing.bin"));
  EXPECT_FALSE(tool->DownloadFile("\\missing.bin", "C:\\missing.bin"));
  EXPECT_FALSE(Machine::Desktop().Files().Exists(u"C:\\missing.bin"));
}

TEST_F(RapiToolTest, TheOpenDeviceFileSeeksFromStartEndAndCurrent) {
  auto tool = MakeTool();
  ASSERT_TRUE(tool->Connect(false));
  // A new file with a signature: the open fails, the empty file is created and stays open.
  EXPECT_FALSE(tool->OpenDeviceFile("\\f.dat", 0x46464952));
  EXPECT_TRUE(tool->HasOpenDeviceFile());
  EXPECT_TRUE(Machine::Device().Files().FileExists(u"\\f.dat"));
  ASSERT_TRUE(tool->WriteDeviceFile("RIFF0123456789", 14));
  // A negative length is refused.
  EXPECT_FALSE(tool->WriteDeviceFile("x", -1));
  ASSERT_TRUE(tool->CloseDeviceFile());
  EXPECT_FALSE(tool->HasOpenDeviceFile());
  // With the right signature it opens at position 4.
  ASSERT_TRUE(tool->OpenDeviceFile("\\f.dat", 0x46464952));
  std::uint32_t pos = 0;
  ASSERT_TRUE(tool->GetDeviceFilePos(pos));
  // After a matching signature, reading starts just past the four signature bytes, the "RIFF"
  // written above.
  EXPECT_EQ(pos, 4u);
  char buf[4] = {};
  struct Seek {
    int origin;
    int offset;
    const char* read;
  } seeks[] = {{1, -3, "789"}, {0, 4, "012"}, {2, 2, "567"}, {1, 0, ""}};
  for (const Seek& s : seeks) {
    SCOPED_TRACE(std::to_string(s.origin) + " " + std::to_string(s.offset));
    ASSERT_TRUE(tool->SeekDeviceFile(s.origin, s.offset));
    auto got = tool->ReadDeviceFileUpTo(3);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, s.read);
  }
  // Any origin other than 0, 1 or 2 is refused.
  EXPECT_FALSE(tool->SeekDeviceFile(3, 0));
  ASSERT_TRUE(tool->SeekDeviceFile(1, -2));
  // The end minus 2 leaves only two bytes, so a read of three fails.
  EXPECT_FALSE(tool->ReadDeviceFile(buf, 3));  // fewer than asked
  // Opening another file closes the first; a wrong signature still leaves it open.
  EXPECT_FALSE(tool->OpenDeviceFile("\\f.dat", 0x12345678));
  EXPECT_TRUE(tool->HasOpenDeviceFile());
  EXPECT_TRUE(tool->CloseDeviceFile());
  EXPECT_TRUE(tool->CloseDeviceFile());  // none open
}

TEST_F(RapiToolTest, FileInfoFoldersCopiesAndPrograms) {
  auto tool = MakeTool();
  ASSERT_TRUE(tool->Connect(false));
  std::string text;
  std::uint32_t size = 1;
  struct Info {
    const char* path;
    int what;
    const char* text;
  } infos[] = {{"a.txt", 3, "\\"},          {"\\x\\a.txt", 3, "\\x\\"}, {"\\x.d\\a", 1, ""},
               {"\\x\\a.tar.gz", 1, ".gz"}, {"\\x\\a.txt", 2, "a.txt"}, {"a", 2, "a"}};
  for (const Info& i : infos) {
    SCOPED_TRACE(i.path);
    EXPECT_TRUE(tool->DeviceFileInfo(i.path, i.what, text, size));
    EXPECT_EQ(text, i.text);
  }
  EXPECT_FALSE(tool->DeviceFileInfo("\\nope.txt", 0, text, size));
  // Asking for the size of a missing file still succeeds, with a size of 0.
  EXPECT_TRUE(tool->DeviceFileInfo("\\nope.txt", 4, text, size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(tool->CreateDeviceDir("\\Work"));
  // Creating a folder that already exists fails.
  EXPECT_FALSE(tool->CreateDeviceDir("\\Work"));
  EXPECT_TRUE(tool->DevicePathExists("\\Work"));
  platform::testing::WriteFileBytes(*Machine::Device().Files().Resolve(u"\\Work\\a.txt"), "hello");
  // Device paths are matched without regard to case.
  EXPECT_TRUE(tool->DeviceFileInfo("\\work\\A.TXT", 0, text, size));
  EXPECT_TRUE(tool->DeviceFileInfo("\\Work\\a.txt", 4, text, size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(tool->CopyDeviceFile("\\Work\\a.txt", "\\b.txt"));
  EXPECT_TRUE(tool->CopyDeviceFile("\\Work\\a.txt", "\\b.txt"));  // replaces
  EXPECT_FALSE(tool->RemoveDeviceDir("\\Work"));                  // not empty
  EXPECT_TRUE(tool->DeleteDeviceFile("\\Work\\a.txt"));
  EXPECT_TRUE(tool->RemoveDeviceDir("\\Work"));
  EXPECT_FALSE(tool->DevicePathExists("\\Work"));
  // A device program runs with the device as its machine and is not waited for.
  platform::testing::WriteFileBytes(*Machine::Device().Files().Resolve(u"\\run.exe"),
                                    "#!/bin/sh\necho \"$1\" > \"$CESUITE_DEVICE/fs/ran.txt\"\n");
  ASSERT_TRUE(tool->RunDeviceProgram("\\run.exe", "hello"));
  // The program is not waited for, so the test polls up to 500 times, 10 ms apart.
  for (int i = 0; i < 500 && !Machine::Device().Files().FileExists(u"\\ran.txt"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(platform::testing::ReadFileBytes(*Machine::Device().Files().Resolve(u"\\ran.txt")), "hello\n");
  EXPECT_FALSE(tool->RunDeviceProgram("\\none.exe", ""));
}

TEST_F(RapiToolTest, TheOpenDeviceKeyReadsAndWritesValues) {
  auto tool = MakeTool();
  ASSERT_TRUE(tool->Connect(false));
  ASSERT_TRUE(tool->OpenDeviceKey(kHKLM, "Software\\Quill"));
  EXPECT_TRUE(tool->WriteDeviceString("Name", "Quill"));
  EXPECT_TRUE(tool->WriteDeviceInteger("Count", 0xA0B0C0D0u));
  // Value names are matched without regard to case.
  EXPECT_TRUE(tool->DeviceValueExists("name"));
  // The types are the registry's numbers: 1 for a string and 4 for a DWORD; 0 means there is no
  // such value.
  EXPECT_EQ(tool->DeviceValueType("Name"), 1u);
  EXPECT_EQ(tool->DeviceValueType("Count"), 4u);
  EXPECT_EQ(tool->DeviceValueType("None"), 0u);
  std::string text;
  std::uint32_t number = 5;
  EXPECT_TRUE(tool->ReadDeviceString("Name", text));
  EXPECT_EQ(text, "Quill");
  EXPECT_TRUE(tool->ReadDeviceInteger("Count", number));
  EXPECT_EQ(number, 0xA0B0C0D0u);
  EXPECT_FALSE(tool->ReadDeviceInteger("None", number));
  EXPECT_EQ(number, 0xA0B0C0D0u);  // unchanged
  auto stored = Machine::Device().Registry().QueryValue(reg::Root::LocalMachine, u"Software\\Quill", u"Name");
  ASSERT_TRUE(stored.has_value());
  // Strings are stored as UTF-16 little-endian with a closing NUL unit.
  EXPECT_EQ(stored->data, (std::vector<std::uint8_t>{'Q', 0, 'u', 0, 'i', 0, 'l', 0, 'l', 0, 0, 0}));
  EXPECT_TRUE(tool->DeleteDeviceValue("Name"));
  EXPECT_FALSE(tool->DeviceValueExists("Name"));
  EXPECT_TRUE(tool->CloseDeviceKey());
  // With no key open, value calls fail.
  EXPECT_FALSE(tool->DeleteDeviceValue("Count"));  // no key open
  // A long text is written cut to 8191 characters with its NUL.
  ASSERT_TRUE(tool->OpenDeviceKey(kHKLM, "Software\\Quill"));
  EXPECT_TRUE(tool->WriteDeviceString("Long", std::string(9000, 'z')));
  // 9000 characters are cut to 8191 plus the NUL, which makes 8192 units, or 16384 bytes.
  EXPECT_EQ(Machine::Device().Registry().QueryValue(reg::Root::LocalMachine, u"Software\\Quill", u"Long")->data.size(),
            8192u * 2);
  // The root itself as the open key: closing it leaves the predefined root usable.
  ASSERT_TRUE(tool->OpenDeviceKey(kHKCU, ""));
  EXPECT_TRUE(tool->WriteDeviceInteger("AtRoot", 1));
  EXPECT_TRUE(tool->CloseDeviceKey());
  ASSERT_TRUE(tool->OpenDeviceKey(kHKCU, ""));
  EXPECT_TRUE(tool->ReadDeviceInteger("AtRoot", number));
  EXPECT_EQ(number, 1u);
  EXPECT_TRUE(tool->CloseDeviceKey());
  EXPECT_TRUE(tool->DeleteDeviceKey(kHKLM, "Software\\Quill"));
  EXPECT_FALSE(Machine::Device().Registry().KeyExists(reg::Root::LocalMachine, u"Software\\Quill"));
  // Deleting a key that no longer exists fails.
  EXPECT_FALSE(tool->DeleteDeviceKey(kHKLM, "Software\\Quill"));
}

// IsAppInstalled joins the company and application names with a space, as these key names show,
// and needs a nonzero Instl value; a value of 0 or a missing key counts as not installed.
TEST_F(RapiToolTest, StoreSpaceAndInstalledApplications) {
  Machine::Device().Registry().SetValue(reg::Root::LocalMachine, u"Software\\Apps\\Quill Notes",
                                        reg::Dword(u"Instl", 1));
  Machine::Device().Registry().SetValue(reg::Root::LocalMachine, u"Software\\Apps\\Quill Half",
                                        reg::Dword(u"Instl", 0));
  auto tool = MakeTool();
  ASSERT_TRUE(tool->Connect(false));
  std::uint32_t free = 0;
  EXPECT_TRUE(tool->GetFreeStoreSpace(free));
  EXPECT_GT(free, 0u);
  EXPECT_TRUE(tool->IsAppInstalled("Quill", "Notes"));
  EXPECT_FALSE(tool->IsAppInstalled("Quill", "Half"));
  EXPECT_FALSE(tool->IsAppInstalled("Quill", "Other"));
}

}  // namespace
