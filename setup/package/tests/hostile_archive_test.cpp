// Archives written by the project's own writer (tools/setupbuild) carrying what a hostile
// package may carry: destinations that climb out of the machine, name devices, hold control
// characters or are too long, and member tags that read as other records. The restore keeps
// every file inside the machine's folder and reports each refused member with its reason.
#include <gtest/gtest.h>

#include <set>

#include "platform/testing/testing.h"
#include "platform/text/text.h"
#include "setup/package/archive.h"
#include "tools/setupbuild/archive_writer.h"

namespace pk = setup::package;
namespace fs = platform::fs;
namespace fsys = std::filesystem;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

namespace {

class MemorySink : public setupbuild::ArchiveSink {
 public:
  void Write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
  std::uint64_t VolumePosition() const override { return bytes.size(); }
  void StartVolume(std::uint32_t) override { ADD_FAILURE() << "one volume only"; }
  std::string bytes;
};

// Every path below `root` but those below the folders left out.
std::set<std::string> Snapshot(const fsys::path& root, const fsys::path& leaveOut) {
  std::set<std::string> out;
  for (auto it = fsys::recursive_directory_iterator(root); it != fsys::recursive_directory_iterator(); ++it) {
    if (it->path() == leaveOut) {
      it.disable_recursion_pending();
      continue;
    }
    out.insert(it->path().string());
  }
  return out;
}

class HostileArchiveTest : public ::testing::Test {
 protected:
  HostileArchiveTest()
      : dir_(platform::testing::NewTempDir("hostile")), root_(dir_ / "machine"), files_(root_, fs::Flavor::Desktop) {}

  // An archive of members with these tags, member n holding "member n".
  std::string Archive(const std::vector<std::uint32_t>& tags) {
    std::vector<setupbuild::ArchiveMember> members;
    for (std::size_t i = 0; i < tags.size(); ++i) {
      const fsys::path source = dir_ / ("source" + std::to_string(i));
      WriteFileBytes(source, "member " + std::to_string(i));
      members.push_back({tags[i], 0x58210000u, source, fsys::file_size(source)});
    }
    MemorySink sink;
    setupbuild::WriteArchive(sink, members, {});
    return sink.bytes;
  }

  fsys::path dir_, root_;
  fs::FileSystem files_;
};

TEST_F(HostileArchiveTest, DestinationsOutsideTheMachineAreRefusedWithTheirReason) {
  // A link inside the machine that leads outside it, as another program may have left one.
  fsys::create_directories(dir_ / "outside");
  fsys::create_directory_symlink(dir_ / "outside", root_ / "link");
  const std::string hostPath = (dir_ / "escape-abs.txt").string();
  struct Case {
    std::u16string destination;
    std::string refused;  // the error name, or "" when the member is written inside the machine
  } cases[] = {
      {u"C:\\out\\plain.txt", ""},
      {u"C:\\out\\..\\..\\..\\escape-up.txt", "ERROR_BAD_PATHNAME"},
      {u"C:/out/../../escape-slash.txt", "ERROR_BAD_PATHNAME"},
      {platform::text::Utf8ToWide(hostPath), ""},  // a host path is a rooted path on drive C:
      {u"D:\\escape-drive.txt", "ERROR_PATH_NOT_FOUND"},
      {u"C:\\out\\CON", "ERROR_INVALID_NAME"},
      {u"C:\\out\\AUX\\escape.txt", "ERROR_INVALID_NAME"},
      {u"C:\\out\\escape\x01.txt", "ERROR_INVALID_NAME"},
      {u"C:\\out\\escape\x1F\\x.txt", "ERROR_INVALID_NAME"},
      {u"\\\\server\\share\\escape.txt", "ERROR_INVALID_NAME"},
      {u"\\\\?\\C:\\escape.txt", "ERROR_INVALID_NAME"},
      {u"C:\\out\\" + std::u16string(300, u'n'), "ERROR_FILENAME_EXCED_RANGE"},
      {u"C:\\" + std::u16string(300, u'd') + u"\\escape.txt", "ERROR_FILENAME_EXCED_RANGE"},
      {u"C:\\link\\escape-link.txt", "ERROR_ACCESS_DENIED"},
      {u"C:\\out\\after.txt", ""},  // the restore goes on after what it refused
  };
  std::vector<std::uint32_t> tags;
  for (std::uint32_t i = 0; i < std::size(cases); ++i) tags.push_back(i);
  const std::string archive = Archive(tags);

  pk::TSetupQLNZip zip(files_);
  zip.OnBeforeRestore = [&](std::uint32_t member, std::u16string& destination, bool&, std::uint32_t) {
    destination = cases[member].destination;
  };
  std::map<std::uint32_t, std::string> refused;
  zip.OnFileLocked = [&](std::uint32_t member, const std::u16string&, fs::ErrorCode error) {
    refused[member] = fs::ErrorName(error);
  };
  const auto before = Snapshot(platform::testing::ScratchDir(), root_);
  pk::MemorySource source(archive);
  EXPECT_TRUE(zip.Restore(source, 0, dir_ / "archive", u"C:\\"));

  EXPECT_EQ(Snapshot(platform::testing::ScratchDir(), root_), before) << "written outside the machine";
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(platform::text::WideToUtf8(cases[i].destination.substr(0, 40)));
    EXPECT_EQ(refused.count(i) ? refused[i] : std::string(), cases[i].refused);
    if (!cases[i].refused.empty()) continue;
    auto host = files_.Resolve(cases[i].destination);
    ASSERT_TRUE(host);
    EXPECT_TRUE(host->string().starts_with(root_.string() + "/")) << *host;
    EXPECT_EQ(ReadFileBytes(*host), "member " + std::to_string(i));
  }
  EXPECT_TRUE(fsys::is_empty(dir_ / "outside"));
  EXPECT_EQ(zip.FilesWritten(), 3);
}

// A member's index is its record's tag, an i32: the indices from 2^31 on read as other
// records. Whatever they read as, the restore stops or goes on inside the machine.
TEST_F(HostileArchiveTest, MemberIndicesThatReadAsOtherRecords) {
  const struct {
    std::uint32_t tag;
    bool restored;     // what Restore gives
    bool thirdWritten;  // whether the member after it is still written
  } cases[] = {
      {0x7FFFFFFFu, true, true},     // the largest index: a member like any other
      {0xFFFFFFFFu, false, false},   // -1, a volume change to a volume that is not there
      {0xFFFFFFFEu, true, false},    // -2, the end of the archive: the rest is not read
      {0xFFFFFFFDu, false, false},   // -3, a text record whose length runs past the end
      {0xFFFFFFFCu, false, false},   // -4, no record starts with it
      {0x80000000u, false, false},   // the most negative tag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string archive = Archive({0, c.tag, 2});
    fsys::remove_all(root_ / "out");
    pk::TSetupQLNZip zip(files_);
    std::vector<std::uint32_t> members;
    zip.OnBeforeRestore = [&](std::uint32_t member, std::u16string& destination, bool&, std::uint32_t) {
      members.push_back(member);
      destination = u"C:\\out\\m" + platform::text::AsciiToWide(std::to_string(member));
    };
    const auto before = Snapshot(platform::testing::ScratchDir(), root_);
    pk::MemorySource source(archive);
    bool restored = false;
    try {
      restored = zip.Restore(source, 0, dir_ / "archive", u"C:\\");
    } catch (const pk::ArchiveFormatError&) {
      restored = false;  // a record that reads on into bytes without the member mark
    }
    EXPECT_EQ(restored, c.restored);
    EXPECT_EQ(Snapshot(platform::testing::ScratchDir(), root_), before);
    EXPECT_EQ(ReadFileBytes(root_ / "out" / "m0"), "member 0");
    EXPECT_EQ(fsys::exists(root_ / "out" / "m2"), c.thirdWritten);
    for (auto member : members) EXPECT_TRUE(member == 0 || member == 2 || member == c.tag) << member;
  }
}

}  // namespace
