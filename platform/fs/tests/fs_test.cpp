/*
 * Exercises FileSystem, which maps the Windows paths of one emulated machine onto a host folder.
 * On the desktop flavor, drive letters are drive_x folders beside drive_c. Names resolve without
 * regard to case, and symbolic links may not lead out of the machine. The tests check the Windows
 * error codes of opens, share modes (in one process and across fork), attributes kept in extended
 * attributes or in a sidecar file, searches, folder operations, moves, copies, free space and temp
 * paths. Codes are compared through ErrorName, so a failure prints names rather than numbers.
 */
#include "platform/fs/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/testing/testing.h"
#include "platform/text/text.h"

using namespace platform::fs;
namespace stdfs = std::filesystem;
using platform::testing::NewTempDir;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

namespace {

// Converts to UTF-8 so paths can appear in traces and failure messages.
std::string Show(std::u16string_view s) { return platform::text::WideToUtf8(s); }

// Expects a status or result to carry the given code, printing names on failure.
#define EXPECT_CODE(expr, code) EXPECT_EQ(ErrorName((expr).error()), ErrorName(code))
// The const reference keeps a temporary Result alive and evaluates expr once. do/while(0) makes
// the macro one statement. ASSERT_TRUE returns from the enclosing function, so this works only in
// functions returning void.
#define ASSERT_OK(expr)                                        \
  do {                                                         \
    const auto& result_ = (expr);                              \
    ASSERT_TRUE(result_.ok()) << ErrorName(result_.error());   \
  } while (0)

// Opens with share mode 0, so the open fails with a sharing violation while another handle with
// read or write access is open. Returns the status of the first step that fails, including Close,
// so a failed close is reported too.
Status WriteText(const FileSystem& fs, std::u16string_view path, std::string_view text,
                 std::uint32_t disposition = CREATE_ALWAYS, std::uint32_t attributes = FILE_ATTRIBUTE_NORMAL) {
  auto file = fs.Open(path, GENERIC_WRITE, 0, disposition, attributes);
  if (!file) return file.status();
  if (auto n = file->Write(text.data(), text.size()); !n) return n.status();
  return file->Close();
}

// On failure, returns the error name in angle brackets, so an expected string can name the
// failure. Reads with one call of at most 64 KiB, so longer files come back cut. It shares only
// reading, so it fails while another handle writes or denies reading.
std::string ReadText(const FileSystem& fs, std::u16string_view path) {
  auto file = fs.Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  if (!file) return "<" + ErrorName(file.error()) + ">";
  std::string out(1 << 16, '\0');
  auto n = file->Read(out.data(), out.size());
  if (!n) return "<" + ErrorName(n.error()) + ">";
  out.resize(*n);
  return out;
}

// Lists names exactly as the host stores them, bypassing FileSystem, to check the case that ends
// up on disk. Sorting makes the comparison independent of directory order.
std::vector<std::string> HostListing(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Collects every name the search yields, or a single "<NAME>" entry when FindFirst fails. After
// the last name, Next must keep reporting ERROR_NO_MORE_FILES. Sorting makes the result
// independent of search order.
std::vector<std::string> FindAll(const FileSystem& fs, std::u16string_view pattern) {
  std::vector<std::string> names;
  auto find = fs.FindFirst(pattern);
  if (!find) return {"<" + ErrorName(find.error()) + ">"};
  do {
    names.push_back(Show(find->Current().name));
  } while (find->Next());
  EXPECT_CODE(find->Next(), ERROR_NO_MORE_FILES);
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a fresh temporary machine folder whose drive_c subfolder is the root. Files
// placed directly in machine_ lie outside the emulated drive, which the link and drive tests rely
// on.
class FsTest : public ::testing::Test {
 protected:
  stdfs::path machine_ = NewTempDir("desktop");
  FileSystem fs_{machine_ / "drive_c", Flavor::Desktop};
};

// ----- paths -----------------------------------------------------------------------------------

TEST_F(FsTest, FindsExistingNamesWithoutRegardToCaseAndKeepsNewNamesAsGiven) {
  stdfs::create_directories(fs_.Root() / "Program Files" / "Common Files");
  WriteFileBytes(fs_.Root() / "Windows" / "System32" / "Kernel.DLL", "k");
  // Existing components match in any case and take the host's spelling. Components that do not
  // exist yet ("New Dir/X.txt") keep the case given. "." and ".." are folded and a trailing dot is
  // dropped. A rooted path without a drive, and a relative path, both resolve from the root of C:,
  // and "C:\" and "c:" give the root itself.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"C:\\Program Files", "Program Files"},
      {u"c:/PROGRAM FILES/common files/New Dir/X.txt", "Program Files/Common Files/New Dir/X.txt"},
      {u"C:\\windows\\SYSTEM32\\kernel.dll", "Windows/System32/Kernel.DLL"},
      {u"C:\\Windows\\.\\System32\\..\\system32\\KERNEL.DLL.", "Windows/System32/Kernel.DLL"},
      {u"\\windows", "Windows"},
      {u"windows\\temp", "Windows/temp"},
      {u"C:\\", ""},
      {u"c:", ""},
  };
  for (const auto& [path, host] : cases) {
    SCOPED_TRACE(Show(path));
    auto resolved = fs_.Resolve(path);
    ASSERT_OK(resolved);
    EXPECT_EQ(*resolved, host.empty() ? fs_.Root() : fs_.Root() / host);
  }
  // An unknown drive gives ERROR_PATH_NOT_FOUND. Climbing above the root with ".." gives
  // ERROR_BAD_PATHNAME instead of reaching the machine folder. A "|" in a name, or a device name
  // such as NUL, gives ERROR_INVALID_NAME.
  EXPECT_CODE(fs_.Resolve(u"Q:\\x"), ERROR_PATH_NOT_FOUND);
  EXPECT_CODE(fs_.Resolve(u"C:\\..\\registry.db"), ERROR_BAD_PATHNAME);
  EXPECT_CODE(fs_.Resolve(u"C:\\a|b"), ERROR_INVALID_NAME);
  EXPECT_CODE(fs_.Resolve(u"C:\\Windows\\NUL"), ERROR_INVALID_NAME);
}

// CREATE_NEW under a different case finds the existing file and fails with ERROR_FILE_EXISTS.
// CREATE_ALWAYS under another case overwrites Report.TXT in place, so the host keeps one entry
// with its first spelling.
TEST_F(FsTest, CreatedNamesKeepTheirCaseWhateverCaseLaterCallsUse) {
  ASSERT_OK(fs_.CreateDirectory(u"C:\\Data"));
  ASSERT_OK(WriteText(fs_, u"C:\\data\\Report.TXT", "one", CREATE_NEW));
  EXPECT_EQ(ReadText(fs_, u"c:\\DATA\\report.txt"), "one");
  ASSERT_OK(WriteText(fs_, u"C:\\DATA\\REPORT.txt", "two", CREATE_ALWAYS));
  EXPECT_CODE(WriteText(fs_, u"C:\\DATA\\report.TXT", "three", CREATE_NEW), ERROR_FILE_EXISTS);
  EXPECT_EQ(HostListing(fs_.Root() / "Data"), std::vector<std::string>{"Report.TXT"});
  EXPECT_EQ(FindAll(fs_, u"C:\\DATA\\*"), std::vector<std::string>{"Report.TXT"});
  EXPECT_EQ(ReadText(fs_, u"C:\\Data\\Report.TXT"), "two");
  EXPECT_CODE(fs_.CreateDirectory(u"C:\\DATA"), ERROR_ALREADY_EXISTS);
}

// Maps host paths back: the root becomes "C:\", "." and trailing separators are dropped, and the
// result uses the host's case. A host name containing ":" has no Windows form, so it gives
// ERROR_INVALID_NAME.
TEST_F(FsTest, MapsHostPathsBackToWindowsPaths) {
  stdfs::create_directories(fs_.Root() / "Program Files" / "App");
  stdfs::create_directories(fs_.Root() / "bad:name");
  const std::pair<stdfs::path, std::u16string> inside[] = {
      {fs_.Root(), u"C:\\"},
      {fs_.Root() / "Program Files" / "App", u"C:\\Program Files\\App"},
      {fs_.Root() / "Program Files" / "." / "App" / "x.txt", u"C:\\Program Files\\App\\x.txt"},
      {fs_.Root() / "Program Files" / "App" / "", u"C:\\Program Files\\App"},
  };
  for (const auto& [host, windows] : inside) {
    SCOPED_TRACE(host.string());
    auto mapped = fs_.ToWindowsPath(host);
    ASSERT_OK(mapped);
    EXPECT_EQ(*mapped, windows);
  }
  EXPECT_CODE(fs_.ToWindowsPath(machine_ / "registry.db"), ERROR_PATH_NOT_FOUND);
  EXPECT_CODE(fs_.ToWindowsPath(fs_.Root() / ".." / "drive_c2"), ERROR_PATH_NOT_FOUND);
  // This is a sibling folder whose name begins with the root's name ("drive_cx"), so being inside
  // the root must be decided by whole components, not by a string prefix.
  EXPECT_CODE(fs_.ToWindowsPath(fs_.Root().string() + "x"), ERROR_PATH_NOT_FOUND);
  EXPECT_CODE(fs_.ToWindowsPath("relative/path"), ERROR_PATH_NOT_FOUND);
  EXPECT_CODE(fs_.ToWindowsPath(fs_.Root() / "bad:name"), ERROR_INVALID_NAME);

  // The device flavor has no drive letters: its root maps to "\", a drive-letter path is an
  // invalid name, and a relative path resolves from the root.
  const FileSystem device(NewTempDir("device") / "fs", Flavor::Device);
  EXPECT_EQ(*device.ToWindowsPath(device.Root()), u"\\");
  EXPECT_EQ(*device.ToWindowsPath(device.Root() / "My Documents" / "a.txt"), u"\\My Documents\\a.txt");
  EXPECT_EQ(*device.Resolve(u"\\My Documents\\a.txt"), device.Root() / "My Documents" / "a.txt");
  EXPECT_EQ(*device.Resolve(u"My Documents/a.txt"), device.Root() / "My Documents" / "a.txt");
  EXPECT_CODE(device.Resolve(u"C:\\My Documents"), ERROR_INVALID_NAME);
}

TEST_F(FsTest, OtherDriveLettersAreFoldersBesideDriveC) {
  // Bit n of the mask stands for drive letter 'A'+n, so C: alone is 1<<2 = 4, and adding a drive_d
  // folder makes 4|8 = 12.
  EXPECT_EQ(fs_.LogicalDrives(), 1u << 2);
  stdfs::create_directories(machine_ / "drive_d");
  EXPECT_EQ(fs_.LogicalDrives(), (1u << 2) | (1u << 3));
  ASSERT_OK(WriteText(fs_, u"d:\\Data.bin", "on d"));
  EXPECT_EQ(ReadFileBytes(machine_ / "drive_d" / "Data.bin"), "on d");
  EXPECT_EQ(*fs_.ToWindowsPath(machine_ / "drive_d" / "Data.bin"), u"D:\\Data.bin");
  // ".." from the root of D: cannot climb into the sibling drive_c folder.
  EXPECT_CODE(fs_.Resolve(u"D:\\..\\drive_c"), ERROR_BAD_PATHNAME);
  EXPECT_CODE(fs_.Resolve(u"E:\\"), ERROR_PATH_NOT_FOUND);

  // A root not named drive_c has only C:.
  const FileSystem plain(NewTempDir("plain"), Flavor::Desktop);
  // This root is not named drive_c, so the drive_d folder beside it is not taken as a drive.
  stdfs::create_directories(plain.Root().parent_path() / "drive_d");
  EXPECT_EQ(plain.LogicalDrives(), 1u << 2);
  EXPECT_CODE(plain.Resolve(u"D:\\x"), ERROR_PATH_NOT_FOUND);
}

// A link whose target lies outside the root is refused with ERROR_ACCESS_DENIED, whether its
// target is absolute or relative through "..". A dangling link is refused as well. A link to
// itself gives ERROR_CANT_RESOLVE_FILENAME. A relative link to a folder inside the root is
// followed, and case-insensitive lookup continues beneath it.
TEST_F(FsTest, SymbolicLinksAreFollowedOnlyInsideTheMachine) {
  WriteFileBytes(machine_ / "secret.txt", "outside");
  stdfs::create_directories(fs_.Root() / "Windows" / "System32");
  stdfs::create_directory_symlink(machine_, fs_.Root() / "out");
  stdfs::create_directory_symlink("/etc", fs_.Root() / "etc");
  stdfs::create_symlink("../secret.txt", fs_.Root() / "secret.txt");
  stdfs::create_directory_symlink("Windows", fs_.Root() / "in");
  stdfs::create_symlink("nowhere", fs_.Root() / "dead");
  stdfs::create_symlink("loop", fs_.Root() / "loop");

  const std::pair<std::u16string, ErrorCode> cases[] = {
      {u"C:\\out\\secret.txt", ERROR_ACCESS_DENIED},
      {u"C:\\OUT\\new.txt", ERROR_ACCESS_DENIED},
      {u"C:\\etc\\passwd", ERROR_ACCESS_DENIED},
      {u"C:\\secret.txt", ERROR_ACCESS_DENIED},
      {u"C:\\dead", ERROR_ACCESS_DENIED},  // where it leads cannot be checked
      {u"C:\\loop\\x", ERROR_CANT_RESOLVE_FILENAME},
      {u"C:\\in\\system32", ERROR_SUCCESS},
      {u"C:\\IN\\System32\\new.txt", ERROR_SUCCESS},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(Show(path));
    EXPECT_CODE(fs_.Resolve(path), error);
  }
  // Opening or creating through an outside link fails, and the check on the host confirms nothing
  // was written outside the machine.
  EXPECT_CODE(fs_.Open(u"C:\\out\\secret.txt", GENERIC_READ, 0, OPEN_EXISTING), ERROR_ACCESS_DENIED);
  EXPECT_CODE(WriteText(fs_, u"C:\\out\\planted.txt", "x"), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(stdfs::exists(machine_ / "planted.txt"));
  ASSERT_OK(WriteText(fs_, u"C:\\in\\System32\\new.txt", "inside"));
  EXPECT_EQ(ReadFileBytes(fs_.Root() / "Windows" / "System32" / "new.txt"), "inside");
}

// Separate roots share no files, search results or share locks. A search in an empty root gives
// ERROR_FILE_NOT_FOUND.
TEST(FsMachines, TwoFileSystemsOnTwoFoldersNeverSeeEachOthersFiles) {
  const FileSystem a(NewTempDir("a") / "drive_c", Flavor::Desktop);
  const FileSystem b(NewTempDir("b") / "drive_c", Flavor::Desktop);
  const FileSystem device(NewTempDir("dev") / "fs", Flavor::Device);
  ASSERT_OK(WriteText(a, u"C:\\shared.txt", "from a"));
  EXPECT_FALSE(b.Exists(u"C:\\shared.txt"));
  EXPECT_FALSE(device.Exists(u"\\shared.txt"));
  EXPECT_CODE(b.FindFirst(u"C:\\*"), ERROR_FILE_NOT_FOUND);
  ASSERT_OK(WriteText(b, u"C:\\shared.txt", "from b"));
  ASSERT_OK(WriteText(device, u"\\shared.txt", "from the device"));
  EXPECT_EQ(ReadText(a, u"C:\\shared.txt"), "from a");
  EXPECT_EQ(ReadText(b, u"C:\\shared.txt"), "from b");
  EXPECT_EQ(ReadText(device, u"\\shared.txt"), "from the device");
  // Open handles on one machine do not lock the other's file of the same name.
  auto held = a.Open(u"C:\\shared.txt", GENERIC_READ, 0, OPEN_EXISTING);
  ASSERT_OK(held);
  // b opens its own file for writing with no sharing while a's handle shares nothing. This
  // succeeds because share locks belong to the host file, and these are different host files.
  ASSERT_OK(b.Open(u"C:\\shared.txt", GENERIC_WRITE, 0, OPEN_EXISTING));
  ASSERT_OK(b.DeleteFile(u"C:\\shared.txt"));
  EXPECT_TRUE(a.FileExists(u"C:\\shared.txt"));
}

// ----- opening files -----------------------------------------------------------------------

struct DispositionCase {
  // The disposition passed to Open.
  std::uint32_t disposition;
  // Whether the file is first created holding "old content".
  bool exists;
  ErrorCode error;
  std::string contentAfter;  // what the file holds after the open and a write of "new"
  // What AlreadyExisted() must report. Only CREATE_ALWAYS and OPEN_ALWAYS on an existing file
  // report true.
  bool alreadyExisted;
};

TEST_F(FsTest, CreationDispositionsBehaveAsOnWindows) {
  // Writing "new" at offset 0 over "old content" leaves "new content" when the open does not
  // truncate. An empty contentAfter means the file must not exist afterwards. A failed CREATE_NEW
  // leaves the old content untouched.
  const DispositionCase cases[] = {
      {CREATE_NEW, false, ERROR_SUCCESS, "new", false},
      {CREATE_NEW, true, ERROR_FILE_EXISTS, "old content", false},
      {CREATE_ALWAYS, false, ERROR_SUCCESS, "new", false},
      {CREATE_ALWAYS, true, ERROR_SUCCESS, "new", true},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "", false},
      {OPEN_EXISTING, true, ERROR_SUCCESS, "new content", false},
      {OPEN_ALWAYS, false, ERROR_SUCCESS, "new", false},
      {OPEN_ALWAYS, true, ERROR_SUCCESS, "new content", true},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, "", false},
      {TRUNCATE_EXISTING, true, ERROR_SUCCESS, "new", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case uses its own file (case1.txt, case2.txt, …), so earlier cases cannot affect later
    // ones.
    const std::u16string path = u"C:\\case" + platform::text::AsciiToWide(std::to_string(++n)) + u".txt";
    SCOPED_TRACE(Show(path));
    if (c.exists) {
      ASSERT_OK(WriteText(fs_, path, "old content"));
    }
    auto file = fs_.Open(path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_CODE(file, c.error);
    if (file) {
      EXPECT_EQ(file->AlreadyExisted(), c.alreadyExisted);
      ASSERT_OK(file->Write("new", 3));
      ASSERT_OK(file->Close());
    }
    EXPECT_EQ(fs_.Exists(path), !c.contentAfter.empty());
    if (!c.contentAfter.empty()) {
      EXPECT_EQ(ReadText(fs_, path), c.contentAfter);
    }
  }
}

// Dispositions 0 and 6 are refused, as is TRUNCATE_EXISTING without write access. A missing parent
// folder gives ERROR_PATH_NOT_FOUND. Opening a folder or the root gives ERROR_ACCESS_DENIED,
// except CREATE_NEW, which reports ERROR_FILE_EXISTS. A "?" in a name gives ERROR_INVALID_NAME.
TEST_F(FsTest, OpenRefusesBadArgumentsMissingFoldersAndFolders) {
  ASSERT_OK(fs_.CreateDirectory(u"C:\\Folder"));
  const struct {
    std::u16string path;
    std::uint32_t access, disposition;
    ErrorCode error;
  } cases[] = {
      {u"C:\\x.txt", GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
      {u"C:\\x.txt", GENERIC_READ, 6, ERROR_INVALID_PARAMETER},
      {u"C:\\x.txt", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
      {u"C:\\x.txt", 0x10000000, OPEN_ALWAYS, ERROR_INVALID_PARAMETER},
      {u"C:\\Missing\\x.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {u"C:\\Missing\\x.txt", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"C:\\Folder", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"C:\\folder", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {u"C:\\Folder", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {u"C:\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"C:\\bad?name", GENERIC_READ, OPEN_ALWAYS, ERROR_INVALID_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.path));
    EXPECT_CODE(fs_.Open(c.path, c.access, 0, c.disposition), c.error);
  }
  EXPECT_CODE(fs_.Open(u"C:\\x.txt", GENERIC_READ, 8, OPEN_ALWAYS), ERROR_INVALID_PARAMETER);
  // The host listing proves that no refused open left a file behind.
  EXPECT_EQ(HostListing(fs_.Root()), std::vector<std::string>{"Folder"});  // nothing left behind
}

TEST_F(FsTest, ReadsWritesSeeksAndCutsWith64BitPositions) {
  auto file = fs_.Open(u"C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_OK(file);
  // Trace: "hello world" is 11 bytes. Seeking to 6 and reading gives "world" (5 bytes). End−5 is
  // 6, and Current−6 is 0.
  ASSERT_EQ(*file->Write("hello world", 11), 11u);
  EXPECT_EQ(*file->Seek(6, SeekOrigin::Begin), 6u);
  char buf[16] = {};
  EXPECT_EQ(*file->Read(buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(*file->Read(buf, sizeof buf), 0u);  // at the end
  EXPECT_EQ(*file->Seek(-5, SeekOrigin::End), 6u);
  EXPECT_EQ(*file->Seek(-6, SeekOrigin::Current), 0u);
  // A seek whose result would be negative gives ERROR_NEGATIVE_SEEK, whether it is relative to the
  // current position or to the beginning.
  EXPECT_CODE(file->Seek(-1, SeekOrigin::Current), ERROR_NEGATIVE_SEEK);
  EXPECT_CODE(file->Seek(-1, SeekOrigin::Begin), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(*file->Seek(0, SeekOrigin::Current), 0u);  // a refused seek leaves the position

  // Past 4 GiB, and past the end: the gap reads as zeros.
  const std::uint64_t far = (5ull << 30) + 3;
  // far is 5 GiB + 3 = 5,368,709,123, beyond any 32-bit position. Writing one byte there makes the
  // size far+1.
  EXPECT_EQ(*file->Seek(static_cast<std::int64_t>(far), SeekOrigin::Begin), far);
  ASSERT_OK(file->Write("!", 1));
  EXPECT_EQ(*file->Size(), far + 1);
  EXPECT_EQ(*file->Seek(20, SeekOrigin::Begin), 20u);
  EXPECT_EQ(*file->Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));

  EXPECT_EQ(*file->Seek(5, SeekOrigin::Begin), 5u);
  // SetEndOfFile cuts at the current position, 5, leaving "hello".
  ASSERT_OK(file->SetEndOfFile());
  EXPECT_EQ(*file->Size(), 5u);
  ASSERT_OK(file->Flush());
  ASSERT_OK(file->Close());
  // After Close, every call on the handle gives ERROR_INVALID_HANDLE, a second Close included.
  EXPECT_CODE(file->Read(buf, 1), ERROR_INVALID_HANDLE);
  EXPECT_CODE(file->Close(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ReadFileBytes(fs_.Root() / "data.bin"), "hello");

  auto readOnly = fs_.Open(u"C:\\data.bin", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  // A handle without write access cannot write, truncate or set times.
  EXPECT_CODE(readOnly->Write("x", 1), ERROR_ACCESS_DENIED);
  EXPECT_CODE(readOnly->SetEndOfFile(), ERROR_ACCESS_DENIED);
  EXPECT_CODE(readOnly->SetTimes(std::nullopt, std::nullopt, 1), ERROR_ACCESS_DENIED);
  // This open coexists with readOnly: readOnly shares writing and holds no write access, and this
  // handle shares reading.
  auto writeOnly = fs_.Open(u"C:\\data.bin", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_OK(writeOnly);
  EXPECT_CODE(writeOnly->Read(buf, 1), ERROR_ACCESS_DENIED);
}

// ----- share modes -------------------------------------------------------------------------

struct ShareCase {
  // The access and share mode of each of the two handles, and whether the second open must fail.
  std::uint32_t firstAccess, firstShare, secondAccess, secondShare;
  bool conflict;
};

constexpr std::uint32_t R = GENERIC_READ, W = GENERIC_WRITE, RW = GENERIC_READ | GENERIC_WRITE;
constexpr std::uint32_t SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;

// The second open conflicts when it wants an access the first does not share, or denies an access
// the first holds. For example, in {W, SR, R, SR}, reading is shared, but the second denies
// writing while the first writes. A handle with neither read nor write access takes no part.
const ShareCase kShareCases[] = {
    {R, SR, R, SR, false},
    {R, SR, W, SR | SW, true},   // the first does not share writing
    {R, SR | SW, W, SR | SW, false},
    {W, 0, R, SR | SW, true},    // the first shares nothing
    {W, SR, R, SR, true},        // the second denies writing, which the first does
    {W, SR, R, SR | SW, false},
    {R, SR | SW, R, SR, false},  // the second denies writing; nobody writes
    {RW, SR | SW, RW, SR | SW | SD, false},
    {RW, SR | SW, RW, SR, true},
    {0, 0, R, 0, false},         // a handle without data access neither checks nor denies
    {R, 0, 0, 0, false},
};

// The second open uses a different case to show it reaches the same locks. Each iteration relies
// on its handles being released when their Results go out of scope. Otherwise the next iteration's
// first open could conflict.
TEST_F(FsTest, ConflictingShareModesAreSharingViolations) {
  ASSERT_OK(WriteText(fs_, u"C:\\shared.dat", "contents"));
  for (const auto& c : kShareCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess
                                    << "/" << c.secondShare);
    auto first = fs_.Open(u"C:\\shared.dat", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_OK(first);
    auto second = fs_.Open(u"C:\\SHARED.DAT", c.secondAccess, c.secondShare, OPEN_EXISTING);
    EXPECT_EQ(second.ok(), !c.conflict) << ErrorName(second.error());
    if (c.conflict) {
      EXPECT_CODE(second, ERROR_SHARING_VIOLATION);
      ASSERT_OK(first->Close());
      EXPECT_TRUE(fs_.Open(u"C:\\shared.dat", c.secondAccess, c.secondShare, OPEN_EXISTING).ok());
    }
  }
}

// The second open runs in a forked child, a separate process, and reports its code through the
// exit status (0 for success). Exit statuses keep 8 bits, and ERROR_SHARING_VIOLATION (32) fits.
// _exit leaves without running the copied test framework's exit handlers.
TEST_F(FsTest, ShareModesHoldBetweenProcesses) {
  ASSERT_OK(WriteText(fs_, u"C:\\shared.dat", "contents"));
  for (const auto& c : kShareCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess
                                    << "/" << c.secondShare);
    auto first = fs_.Open(u"C:\\shared.dat", c.firstAccess, c.firstShare, OPEN_EXISTING);
    ASSERT_OK(first);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto second = fs_.Open(u"C:\\shared.dat", c.secondAccess, c.secondShare, OPEN_EXISTING);
      _exit(second ? 0 : static_cast<int>(second.error()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(ErrorName(static_cast<ErrorCode>(WEXITSTATUS(status))),
              ErrorName(c.conflict ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS));
  }
}

// A refused CREATE_ALWAYS or TRUNCATE_EXISTING must not have truncated the file. Copying onto
// itself is refused too, because the destination needs write access that the reader does not
// share.
TEST_F(FsTest, ASharingViolationLeavesTheFileAsItWas) {
  ASSERT_OK(WriteText(fs_, u"C:\\log.txt", "keep me"));
  auto reader = fs_.Open(u"C:\\log.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_OK(reader);
  EXPECT_CODE(fs_.Open(u"C:\\log.txt", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), ERROR_SHARING_VIOLATION);
  EXPECT_CODE(fs_.Open(u"C:\\log.txt", GENERIC_WRITE, FILE_SHARE_READ, TRUNCATE_EXISTING), ERROR_SHARING_VIOLATION);
  EXPECT_CODE(fs_.CopyFile(u"C:\\log.txt", u"C:\\log.txt", false), ERROR_SHARING_VIOLATION);
  ASSERT_OK(reader->Close());
  EXPECT_EQ(ReadText(fs_, u"C:\\log.txt"), "keep me");
}

// Deleting, renaming, and replacing by a move are refused while any open handle lacks
// FILE_SHARE_DELETE. The inner scope releases held. A handle that shares deletion allows the file
// to be renamed and deleted while it stays open.
TEST_F(FsTest, DeletingOrRenamingAnOpenFileNeedsShareDelete) {
  ASSERT_OK(WriteText(fs_, u"C:\\a.txt", "a"));
  {
    auto held = fs_.Open(u"C:\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    ASSERT_OK(held);
    EXPECT_CODE(fs_.DeleteFile(u"C:\\a.txt"), ERROR_SHARING_VIOLATION);
    EXPECT_CODE(fs_.MoveFile(u"C:\\a.txt", u"C:\\b.txt", false), ERROR_SHARING_VIOLATION);
    ASSERT_OK(WriteText(fs_, u"C:\\c.txt", "c"));
    EXPECT_CODE(fs_.MoveFile(u"C:\\c.txt", u"C:\\a.txt", true), ERROR_SHARING_VIOLATION);
  }
  auto sharing = fs_.Open(u"C:\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  ASSERT_OK(sharing);
  ASSERT_OK(fs_.MoveFile(u"C:\\a.txt", u"C:\\b.txt", false));
  ASSERT_OK(fs_.DeleteFile(u"C:\\b.txt"));
  EXPECT_FALSE(fs_.Exists(u"C:\\b.txt"));
}

// ----- attributes --------------------------------------------------------------------------

struct StoreCase {
  // Suffix for the instance name, and the string PrintTo shows.
  const char* name;
  // Whether the folder is made under the system temp directory instead of through NewTempDir.
  bool onTmp;
  AttributeStore store;
};
// Lets gtest print the case's name instead of its bytes.
void PrintTo(const StoreCase& c, std::ostream* out) { *out << c.name; }

class AttributesTest : public ::testing::TestWithParam<StoreCase> {
 protected:
  // mkdtemp replaces XXXXXX to make a unique folder, which TearDown removes. fs_ is optional so it
  // can be built once the folder is chosen.
  void SetUp() override {
    if (GetParam().onTmp) {
      std::string templ = (stdfs::temp_directory_path() / "cesuite-fs-XXXXXX").string();
      ASSERT_NE(mkdtemp(templ.data()), nullptr);
      folder_ = templ;
      removeFolder_ = true;
    } else {
      folder_ = NewTempDir("attributes");
    }
    Options options;
    options.attributeStore = GetParam().store;
    fs_.emplace(folder_ / "drive_c", Flavor::Desktop, options);
  }
  void TearDown() override {
    // Destroys the FileSystem before deleting its folder.
    fs_.reset();
    if (removeFolder_) stdfs::remove_all(folder_);
  }
  const FileSystem& fs() { return *fs_; }
  // getxattr with a null buffer and size 0 returns the value's size, or −1 when there is none, so
  // ≥ 0 means the attribute is present.
  bool HasXattr(const stdfs::path& file) { return getxattr(file.c_str(), "user.cesuite.attributes", nullptr, 0) >= 0; }

  stdfs::path folder_;
  bool removeFolder_ = false;
  std::optional<FileSystem> fs_;
};

// A second instance on the same folder must read the same attributes, which shows they are stored
// rather than held in memory. New files get ARCHIVE. SetAttributes replaces the whole set, so "set
// later.txt" has HIDDEN without ARCHIVE. NORMAL reads back as NORMAL, and the root reads back as
// DIRECTORY only.
TEST_P(AttributesTest, AttributesAreKeptAcrossInstances) {
  ASSERT_OK(WriteText(fs(), u"C:\\plain.txt", "p"));
  ASSERT_OK(WriteText(fs(), u"C:\\made hidden.txt", "h", CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_OK(fs().CreateDirectory(u"C:\\Folder"));
  ASSERT_OK(WriteText(fs(), u"C:\\Folder\\set later.txt", "s"));
  ASSERT_OK(fs().SetAttributes(u"C:\\folder\\SET LATER.txt", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_OK(fs().SetAttributes(u"C:\\Folder", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_OK(WriteText(fs(), u"C:\\normal.txt", "n"));
  ASSERT_OK(fs().SetAttributes(u"C:\\normal.txt", FILE_ATTRIBUTE_NORMAL));

  Options options;
  options.attributeStore = GetParam().store;
  const FileSystem again(folder_ / "drive_c", Flavor::Desktop, options);
  const std::pair<std::u16string, std::uint32_t> cases[] = {
      {u"C:\\plain.txt", FILE_ATTRIBUTE_ARCHIVE},  // new files get the archive attribute
      {u"C:\\made hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
      {u"C:\\Folder\\set later.txt", FILE_ATTRIBUTE_HIDDEN},
      {u"C:\\Folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN},
      {u"C:\\normal.txt", FILE_ATTRIBUTE_NORMAL},
      {u"C:\\", FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const auto& [path, attributes] : cases) {
    SCOPED_TRACE(Show(path));
    EXPECT_EQ(*again.GetAttributes(path), attributes);
  }
  // Where they are: extended attributes, or the sidecar that no Windows name can reach.
  const bool sidecar = GetParam().store == AttributeStore::Sidecar;
  // With the Auto store the attributes are extended attributes on both disks. With Sidecar they
  // are in the sidecar file, which no search lists and no Windows path can name.
  EXPECT_EQ(HasXattr(fs().Root() / "made hidden.txt"), !sidecar);
  EXPECT_EQ(stdfs::exists(fs().Root() / kSidecarName), sidecar);
  EXPECT_EQ(FindAll(again, u"C:\\*"), (std::vector<std::string>{"Folder", "made hidden.txt", "normal.txt", "plain.txt"}));
  EXPECT_CODE(again.Resolve(platform::text::Utf8ToWide(std::string("C:\\") + kSidecarName)), ERROR_INVALID_NAME);
}

// Attributes follow a move and a case-only rename. A file deleted and then made again by the host
// gets only ARCHIVE, so stored attributes go with their file. A folder whose attributes live only
// in the sidecar can still be removed, and a new "sub" starts with DIRECTORY alone.
TEST_P(AttributesTest, AttributesFollowRenamesAndDoNotOutliveTheirFile) {
  ASSERT_OK(WriteText(fs(), u"C:\\a.txt", "a", CREATE_NEW, FILE_ATTRIBUTE_HIDDEN));
  ASSERT_OK(fs().CreateDirectory(u"C:\\Sub"));
  ASSERT_OK(fs().MoveFile(u"C:\\a.txt", u"C:\\Sub\\b.txt", false));
  EXPECT_EQ(*fs().GetAttributes(u"C:\\Sub\\b.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_OK(fs().MoveFile(u"C:\\Sub\\b.txt", u"C:\\Sub\\B.TXT", false));  // another case of the same name
  EXPECT_EQ(HostListing(fs().Root() / "Sub").back(), "B.TXT");
  EXPECT_EQ(*fs().GetAttributes(u"C:\\Sub\\B.TXT"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

  // Deletes through a different case of the name.
  ASSERT_OK(fs().DeleteFile(u"C:\\Sub\\b.txt"));
  WriteFileBytes(fs().Root() / "Sub" / "B.TXT", "made by the host");  // no attributes stored
  EXPECT_EQ(*fs().GetAttributes(u"C:\\Sub\\B.TXT"), FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_OK(fs().DeleteFile(u"C:\\Sub\\B.TXT"));
  ASSERT_OK(fs().SetAttributes(u"C:\\Sub", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_OK(fs().RemoveDirectory(u"C:\\Sub"));  // a sidecar alone does not keep a folder
  ASSERT_OK(fs().CreateDirectory(u"C:\\sub"));
  EXPECT_EQ(*fs().GetAttributes(u"C:\\sub"), FILE_ATTRIBUTE_DIRECTORY);
}

// READONLY clears the host's write permission bits. Writing, truncating, overwriting with
// CREATE_ALWAYS, deleting, and being the target of a replacing move or copy all give
// ERROR_ACCESS_DENIED. Renaming the file itself is allowed.
TEST_P(AttributesTest, ReadOnlyFilesRefuseChangesAndDeletion) {
  ASSERT_OK(WriteText(fs(), u"C:\\ro.txt", "original"));
  ASSERT_OK(fs().SetAttributes(u"C:\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(*fs().GetAttributes(u"C:\\ro.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  struct stat st {};
  ASSERT_EQ(stat((fs().Root() / "ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only is the host's write permission

  ASSERT_OK(WriteText(fs(), u"C:\\other.txt", "other"));
  EXPECT_CODE(fs().Open(u"C:\\ro.txt", GENERIC_WRITE, 0, OPEN_EXISTING), ERROR_ACCESS_DENIED);
  EXPECT_CODE(fs().Open(u"C:\\ro.txt", GENERIC_WRITE, 0, TRUNCATE_EXISTING), ERROR_ACCESS_DENIED);
  EXPECT_CODE(fs().Open(u"C:\\ro.txt", GENERIC_READ, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN), ERROR_ACCESS_DENIED);
  EXPECT_CODE(fs().DeleteFile(u"C:\\ro.txt"), ERROR_ACCESS_DENIED);
  EXPECT_CODE(fs().MoveFile(u"C:\\other.txt", u"C:\\ro.txt", true), ERROR_ACCESS_DENIED);
  EXPECT_CODE(fs().CopyFile(u"C:\\other.txt", u"C:\\ro.txt", false), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadText(fs(), u"C:\\ro.txt"), "original");
  ASSERT_OK(fs().MoveFile(u"C:\\ro.txt", u"C:\\renamed.txt", false));  // renaming is allowed

  ASSERT_OK(fs().SetAttributes(u"C:\\renamed.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(*fs().GetAttributes(u"C:\\renamed.txt"), FILE_ATTRIBUTE_NORMAL);
  ASSERT_OK(fs().DeleteFile(u"C:\\renamed.txt"));

  // Created read-only: the creating handle may still write.
  auto created = fs().Open(u"C:\\new-ro.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  // The handle that creates a read-only file may still write through it, and the file ends up
  // READONLY|ARCHIVE.
  ASSERT_OK(created);
  ASSERT_OK(created->Write("data", 4));
  ASSERT_OK(created->Close());
  EXPECT_EQ(*fs().GetAttributes(u"C:\\new-ro.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(ReadText(fs(), u"C:\\new-ro.txt"), "data");
}

// READONLY on a folder blocks its removal, but not creating or deleting files inside it.
TEST_P(AttributesTest, ReadOnlyFoldersCannotBeRemovedButTakeNewFiles) {
  ASSERT_OK(fs().CreateDirectory(u"C:\\Locked"));
  ASSERT_OK(fs().SetAttributes(u"C:\\Locked", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(*fs().GetAttributes(u"C:\\Locked"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
  ASSERT_OK(WriteText(fs(), u"C:\\Locked\\inside.txt", "ok"));
  ASSERT_OK(fs().DeleteFile(u"C:\\Locked\\inside.txt"));
  EXPECT_CODE(fs().RemoveDirectory(u"C:\\Locked"), ERROR_ACCESS_DENIED);
  ASSERT_OK(fs().SetAttributes(u"C:\\Locked", FILE_ATTRIBUTE_NORMAL));
  ASSERT_OK(fs().RemoveDirectory(u"C:\\Locked"));
}

// CREATE_ALWAYS over a hidden file fails unless the requested attributes include HIDDEN. Reading
// leaves a cleared ARCHIVE alone, and writing sets it again.
TEST_P(AttributesTest, OverwritingHiddenFilesAndWritingSetTheAttributesWindowsSets) {
  ASSERT_OK(WriteText(fs(), u"C:\\h.txt", "h", CREATE_NEW, FILE_ATTRIBUTE_HIDDEN));
  EXPECT_CODE(fs().Open(u"C:\\h.txt", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL), ERROR_ACCESS_DENIED);
  ASSERT_OK(WriteText(fs(), u"C:\\h.txt", "again", CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(ReadText(fs(), u"C:\\h.txt"), "again");

  // Clearing the archive attribute, then changing the file, sets it again.
  ASSERT_OK(fs().SetAttributes(u"C:\\h.txt", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(ReadText(fs(), u"C:\\h.txt"), "again");  // reading does not
  EXPECT_EQ(*fs().GetAttributes(u"C:\\h.txt"), FILE_ATTRIBUTE_HIDDEN);
  ASSERT_OK(WriteText(fs(), u"C:\\h.txt", "!", OPEN_EXISTING));
  EXPECT_EQ(*fs().GetAttributes(u"C:\\h.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
}

// written carries 1234 extra ticks (123.4 µs), so stored times keep 100 ns precision. An open
// handle's Info sees a time the moment it is set, and converting the stored time to DOS words
// drops the extra ticks, giving back the original words.
TEST_P(AttributesTest, TimesAreSetAndReadAsFileTimes) {
  const FileTime created = *SystemTimeToFileTime(SystemTime{1999, 12, 0, 31, 23, 59, 59, 0});
  const FileTime accessed = *SystemTimeToFileTime(SystemTime{2010, 6, 0, 15, 8, 30, 0, 250});
  const FileTime written = *DosDateTimeToFileTime(0x285D, 0x6DAF) + 1234;  // 2000-02-29 13:45:30 and 123.4 µs
  {
    auto file = fs().Open(u"C:\\dated.txt", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_OK(file);
    ASSERT_OK(file->Write("x", 1));
    ASSERT_OK(file->SetTimes(created, accessed, written));
    const FileInfo info = *file->Info();
    EXPECT_EQ(info.times.lastWrite, written);
  }
  const FileInfo info = *fs().GetInfo(u"C:\\DATED.TXT");
  EXPECT_EQ(info.times.creation, created);
  EXPECT_EQ(info.times.lastAccess, accessed);
  EXPECT_EQ(info.times.lastWrite, written);
  EXPECT_EQ(info.size, 1u);
  EXPECT_EQ(*FileTimeToDosDateTime(info.times.lastWrite), (DosDateTime{0x285D, 0x6DAF}));

  // Times not given, or given as 0, stay.
  auto file = fs().Open(u"C:\\dated.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  // Both nullopt and 0 mean "leave this time unchanged".
  ASSERT_OK(file->SetTimes(std::nullopt, 0, std::nullopt));
  ASSERT_OK(file->Close());
  EXPECT_EQ(fs().GetInfo(u"C:\\dated.txt")->times.lastAccess, accessed);
  EXPECT_EQ(fs().GetInfo(u"C:\\dated.txt")->times.creation, created);
}

// Each store is run on the disk of NewTempDir and on the system temp directory.
const StoreCase kStores[] = {
    {"ExtendedAttributesOnRepositoryDisk", false, AttributeStore::Auto},
    {"ExtendedAttributesOnTmp", true, AttributeStore::Auto},
    {"SidecarOnRepositoryDisk", false, AttributeStore::Sidecar},
    {"SidecarOnTmp", true, AttributeStore::Sidecar},
};
// Names each instance after its case, for example Stores/AttributesTest.X/SidecarOnTmp.
INSTANTIATE_TEST_SUITE_P(Stores, AttributesTest, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FsTest, NewFilesGetACreationTimeAndTheCurrentTime) {
  // Starting one second early tolerates a host clock coarser than FILETIME ticks. Creation must
  // not be later than the last write.
  const FileTime before = CurrentFileTime() - kTicksPerSecond;
  ASSERT_OK(WriteText(fs_, u"C:\\now.txt", "n"));
  const FileInfo info = *fs_.GetInfo(u"C:\\now.txt");
  EXPECT_GE(info.times.lastWrite, before);
  EXPECT_GE(info.times.creation, before);
  EXPECT_LE(info.times.creation, info.times.lastWrite);
}

// Good sidecar lines are name, TAB, decimal attributes, TAB, "-". The bad lines here are ignored,
// and the files they name fall back to ARCHIVE. Setting b's attributes rewrites the sidecar but
// keeps a's good line.
TEST_F(FsTest, ADamagedSidecarLosesOnlyItsBadLines) {
  Options options;
  options.attributeStore = AttributeStore::Sidecar;
  const FileSystem fs(NewTempDir("sidecar"), Flavor::Device, options);
  for (const char* name : {"a", "b", "c", "d"}) WriteFileBytes(fs.Root() / name, name);
  WriteFileBytes(fs.Root() / kSidecarName,
                 "a\t2\t-\n"
                 "b\tnot a number\t-\n"
                 "c\t4\n"
                 "\t2\t-\n"
                 "d\t6\t-\textra\n"
                 "no newline at the end\t2");
  // The value 2 in a's line reads back as FILE_ATTRIBUTE_HIDDEN.
  EXPECT_EQ(*fs.GetAttributes(u"\\a"), FILE_ATTRIBUTE_HIDDEN);
  for (const char16_t* name : {u"\\b", u"\\c", u"\\d"}) EXPECT_EQ(*fs.GetAttributes(name), FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_OK(fs.SetAttributes(u"\\b", FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(*fs.GetAttributes(u"\\b"), FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(*fs.GetAttributes(u"\\a"), FILE_ATTRIBUTE_HIDDEN);
}

// ----- searches ----------------------------------------------------------------------------

TEST_F(FsTest, FindFirstMatchesWildcardsWithoutRegardToCase) {
  ASSERT_OK(fs_.CreateDirectory(u"C:\\Dir"));
  for (const char16_t* name : {u"C:\\Dir\\a.txt", u"C:\\Dir\\B.TXT", u"C:\\Dir\\readme", u"C:\\Dir\\c.doc"}) {
    ASSERT_OK(WriteText(fs_, name, "1234"));
  }
  ASSERT_OK(WriteText(fs_, u"C:\\Dir\\hidden.txt", "h", CREATE_NEW, FILE_ATTRIBUTE_HIDDEN));
  ASSERT_OK(fs_.CreateDirectory(u"C:\\Dir\\Sub"));
  // A name ending in "." cannot exist on Windows, so no search lists it.
  WriteFileBytes(fs_.Root() / "Dir" / "host-only.", "a name Windows cannot have");

  using Names = std::vector<std::string>;
  // "*" and "*.*" match every name, including names without a dot, while "*." matches only names
  // without an extension. "?" matches exactly one character. A pattern naming the folder itself
  // finds it. An empty last component gives ERROR_FILE_NOT_FOUND. A missing folder, or a file used
  // as a folder, gives ERROR_PATH_NOT_FOUND.
  const std::pair<std::u16string, Names> cases[] = {
      {u"C:\\Dir\\*", {"B.TXT", "Sub", "a.txt", "c.doc", "hidden.txt", "readme"}},
      {u"C:\\dir\\*.*", {"B.TXT", "Sub", "a.txt", "c.doc", "hidden.txt", "readme"}},
      {u"c:/DIR/*.txt", {"B.TXT", "a.txt", "hidden.txt"}},
      {u"C:\\Dir\\?.TxT", {"B.TXT", "a.txt"}},
      {u"C:\\Dir\\README", {"readme"}},
      {u"C:\\Dir\\*.", {"Sub", "readme"}},
      {u"C:\\dir", {"Dir"}},  // a search for the folder itself finds it
      {u"C:\\Dir\\nothing*", {"<ERROR_FILE_NOT_FOUND>"}},
      {u"C:\\Dir\\", {"<ERROR_FILE_NOT_FOUND>"}},
      {u"C:\\Missing\\*", {"<ERROR_PATH_NOT_FOUND>"}},
      {u"C:\\Dir\\a.txt\\*", {"<ERROR_PATH_NOT_FOUND>"}},
      {u"C:\\Dir\\a|b*", {"<ERROR_INVALID_NAME>"}},
  };
  for (const auto& [pattern, names] : cases) {
    SCOPED_TRACE(Show(pattern));
    EXPECT_EQ(FindAll(fs_, pattern), names);
  }

  auto find = fs_.FindFirst(u"C:\\Dir\\s*");
  ASSERT_OK(find);
  // A folder entry reports DIRECTORY and size 0. A file entry reports its attributes, its size (1
  // for "h") and the same write time as GetInfo.
  EXPECT_EQ(find->Current().name, u"Sub");
  EXPECT_EQ(find->Current().attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(find->Current().size, 0u);
  find = fs_.FindFirst(u"C:\\Dir\\hidden.*");
  EXPECT_EQ(find->Current().attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(find->Current().size, 1u);
  EXPECT_EQ(find->Current().times.lastWrite, fs_.GetInfo(u"C:\\Dir\\hidden.txt")->times.lastWrite);

  // On the device, and at its root.
  const FileSystem device(NewTempDir("device") / "fs", Flavor::Device);
  ASSERT_OK(device.CreateDirectories(u"\\Program Files\\App\\keyboardlayouts"));
  ASSERT_OK(WriteText(device, u"\\Program Files\\App\\keyboardlayouts\\qwerty.keyboard", "q"));
  ASSERT_OK(WriteText(device, u"\\Program Files\\App\\keyboardlayouts\\AZERTY.KEYBOARD", "a"));
  EXPECT_EQ(FindAll(device, u"\\program files\\app\\keyboardlayouts\\*.keyboard"),
            (Names{"AZERTY.KEYBOARD", "qwerty.keyboard"}));
  // On the device, "\*" and a bare "*" both search the root.
  EXPECT_EQ(FindAll(device, u"\\*"), (Names{"Program Files"}));
  EXPECT_EQ(FindAll(device, u"*"), (Names{"Program Files"}));
}

// ----- folders, names, copies --------------------------------------------------------------

TEST_F(FsTest, FoldersAreCreatedAndRemovedAsOnWindows) {
  // Creating an existing name in any case, or the root, gives ERROR_ALREADY_EXISTS, and a missing
  // parent gives ERROR_PATH_NOT_FOUND. CreateDirectories makes every missing level, accepts a
  // trailing backslash and levels that exist, and fails with ERROR_ALREADY_EXISTS when a level is
  // a file.
  const std::pair<std::u16string, ErrorCode> create[] = {
      {u"C:\\One", ERROR_SUCCESS},
      {u"C:\\one", ERROR_ALREADY_EXISTS},
      {u"C:\\", ERROR_ALREADY_EXISTS},
      {u"C:\\Two\\Three", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& [path, error] : create) {
    SCOPED_TRACE(Show(path));
    EXPECT_CODE(fs_.CreateDirectory(path), error);
  }
  ASSERT_OK(fs_.CreateDirectories(u"C:\\users\\Me\\Start Menu\\Programs\\Startup\\"));
  ASSERT_OK(fs_.CreateDirectories(u"c:\\USERS\\me\\start menu"));  // already there
  EXPECT_TRUE(fs_.DirectoryExists(u"C:\\Users\\ME\\Start Menu\\Programs\\Startup"));
  ASSERT_OK(WriteText(fs_, u"C:\\One\\file.txt", "f"));
  EXPECT_CODE(fs_.CreateDirectories(u"C:\\One\\file.txt\\Sub"), ERROR_ALREADY_EXISTS);
  EXPECT_CODE(fs_.CreateDirectory(u"C:\\One\\file.txt"), ERROR_ALREADY_EXISTS);

  // Removing a non-empty folder gives ERROR_DIR_NOT_EMPTY and removing a file gives
  // ERROR_DIRECTORY. A missing folder gives ERROR_FILE_NOT_FOUND but a missing parent gives
  // ERROR_PATH_NOT_FOUND, and the root gives ERROR_ACCESS_DENIED.
  const std::pair<std::u16string, ErrorCode> remove[] = {
      {u"C:\\One", ERROR_DIR_NOT_EMPTY},
      {u"C:\\One\\file.txt", ERROR_DIRECTORY},
      {u"C:\\Nothing", ERROR_FILE_NOT_FOUND},
      {u"C:\\Nothing\\Below", ERROR_PATH_NOT_FOUND},
      {u"C:\\", ERROR_ACCESS_DENIED},
  };
  for (const auto& [path, error] : remove) {
    SCOPED_TRACE(Show(path));
    EXPECT_CODE(fs_.RemoveDirectory(path), error);
  }
  EXPECT_CODE(fs_.DeleteFile(u"C:\\One"), ERROR_ACCESS_DENIED);
  EXPECT_CODE(fs_.DeleteFile(u"C:\\One\\none.txt"), ERROR_FILE_NOT_FOUND);
  ASSERT_OK(fs_.DeleteFile(u"C:\\ONE\\FILE.TXT"));
  ASSERT_OK(fs_.RemoveDirectory(u"C:\\one"));
  EXPECT_FALSE(fs_.Exists(u"C:\\One"));
}

TEST_F(FsTest, MovesRenameFilesAndFolders) {
  ASSERT_OK(WriteText(fs_, u"C:\\a.txt", "a"));
  ASSERT_OK(WriteText(fs_, u"C:\\b.txt", "b"));
  ASSERT_OK(fs_.CreateDirectories(u"C:\\Tree\\Branch"));
  ASSERT_OK(WriteText(fs_, u"C:\\Tree\\Branch\\leaf.txt", "leaf"));

  // Without replace, an existing target in another case gives ERROR_ALREADY_EXISTS. With replace,
  // the content moves but the replaced file's host spelling "b.txt" stays.
  EXPECT_CODE(fs_.MoveFile(u"C:\\a.txt", u"C:\\B.TXT", false), ERROR_ALREADY_EXISTS);
  ASSERT_OK(fs_.MoveFile(u"C:\\a.txt", u"C:\\B.TXT", true));
  EXPECT_FALSE(fs_.Exists(u"C:\\a.txt"));
  EXPECT_EQ(ReadText(fs_, u"C:\\b.txt"), "a");
  EXPECT_EQ(HostListing(fs_.Root()), (std::vector<std::string>{"Tree", "b.txt"}));  // the replaced name stays

  ASSERT_OK(fs_.MoveFile(u"C:\\b.txt", u"C:\\Tree\\Branch\\Moved.txt", false));
  // Moving a folder carries its contents, and a case-only rename of a folder changes its host
  // name.
  ASSERT_OK(fs_.MoveFile(u"C:\\tree\\branch", u"C:\\Tree\\Twig", false));
  EXPECT_EQ(ReadText(fs_, u"C:\\Tree\\Twig\\leaf.txt"), "leaf");
  EXPECT_EQ(ReadText(fs_, u"C:\\Tree\\Twig\\moved.txt"), "a");
  ASSERT_OK(fs_.MoveFile(u"C:\\tree", u"C:\\TREE", false));
  EXPECT_EQ(HostListing(fs_.Root()), std::vector<std::string>{"TREE"});

  // A missing source, a missing target folder, moving a folder into itself, replacing a folder
  // with a file, and moving the root are each refused.
  const std::tuple<std::u16string, std::u16string, bool, ErrorCode> errors[] = {
      {u"C:\\missing.txt", u"C:\\x.txt", false, ERROR_FILE_NOT_FOUND},
      {u"C:\\Tree\\Twig\\leaf.txt", u"C:\\Nowhere\\leaf.txt", false, ERROR_PATH_NOT_FOUND},
      {u"C:\\Tree", u"C:\\Tree\\Twig\\Inside", false, ERROR_ACCESS_DENIED},
      {u"C:\\Tree\\Twig\\leaf.txt", u"C:\\Tree\\Twig", true, ERROR_ACCESS_DENIED},
      {u"C:\\", u"C:\\Root", false, ERROR_ACCESS_DENIED},
  };
  for (const auto& [from, to, replace, error] : errors) {
    SCOPED_TRACE(Show(from) + " -> " + Show(to));
    EXPECT_CODE(fs_.MoveFile(from, to, replace), error);
  }
}

TEST_F(FsTest, CopiesKeepContentsAttributesAndWriteTime) {
  const std::string big(200'000, 'z');
  ASSERT_OK(WriteText(fs_, u"C:\\src.bin", big, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN));
  const FileTime stamp = *DosDateTimeToFileTime(0x285D, 0x6DAF);
  {
    auto file = fs_.Open(u"C:\\src.bin", GENERIC_WRITE, 0, OPEN_EXISTING);
    ASSERT_OK(file->SetTimes(std::nullopt, std::nullopt, stamp));
  }
  // The third argument makes the copy fail when the target exists. The copy keeps the contents,
  // HIDDEN with ARCHIVE, and the source's write time.
  ASSERT_OK(fs_.CopyFile(u"C:\\SRC.BIN", u"C:\\Copy.bin", true));
  EXPECT_EQ(ReadFileBytes(fs_.Root() / "Copy.bin"), big);
  const FileInfo info = *fs_.GetInfo(u"C:\\copy.bin");
  EXPECT_EQ(info.attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(info.times.lastWrite, stamp);

  ASSERT_OK(WriteText(fs_, u"C:\\other.bin", "other"));
  EXPECT_CODE(fs_.CopyFile(u"C:\\other.bin", u"C:\\copy.bin", true), ERROR_FILE_EXISTS);
  // Overwriting a hidden target is refused, as with CREATE_ALWAYS over a hidden file.
  EXPECT_CODE(fs_.CopyFile(u"C:\\other.bin", u"C:\\copy.bin", false), ERROR_ACCESS_DENIED);  // hidden target
  ASSERT_OK(fs_.SetAttributes(u"C:\\copy.bin", FILE_ATTRIBUTE_NORMAL));
  ASSERT_OK(fs_.CopyFile(u"C:\\other.bin", u"C:\\copy.bin", false));
  EXPECT_EQ(ReadText(fs_, u"C:\\Copy.bin"), "other");

  ASSERT_OK(fs_.CreateDirectory(u"C:\\Folder"));
  EXPECT_CODE(fs_.CopyFile(u"C:\\missing", u"C:\\x", false), ERROR_FILE_NOT_FOUND);
  EXPECT_CODE(fs_.CopyFile(u"C:\\Folder", u"C:\\x", false), ERROR_ACCESS_DENIED);
  EXPECT_CODE(fs_.CopyFile(u"C:\\other.bin", u"C:\\Missing\\x", false), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(fs_.Exists(u"C:\\x"));
}

// ----- the machine -------------------------------------------------------------------------

TEST_F(FsTest, FreeSpaceIsTheHostDisksAndTempFoldersAreTheMachines) {
  // The figures are those of the host disk holding the root, which the statvfs comparison checks.
  // The path need not exist, but its drive must.
  auto space = fs_.GetDiskFreeSpace(u"C:\\");
  ASSERT_OK(space);
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(fs_.Root().c_str(), &vfs), 0);
  EXPECT_EQ(space->total, static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize);
  EXPECT_GT(space->total, 0u);
  EXPECT_LE(space->free, space->total);
  EXPECT_LE(space->freeToCaller, space->free);
  EXPECT_EQ(fs_.GetDiskFreeSpace(u"C:\\Not\\There\\Yet")->total, space->total);
  EXPECT_CODE(fs_.GetDiskFreeSpace(u"Z:\\"), ERROR_PATH_NOT_FOUND);

  Options options;
  options.userName = u"Alice";
  const FileSystem desktop(NewTempDir("alice") / "drive_c", Flavor::Desktop, options);
  // The desktop temp path ends with a backslash, and its folder exists afterwards under any case.
  // The device uses "\Temp\" and has no drive letters.
  EXPECT_EQ(*desktop.TempPath(), u"C:\\users\\Alice\\Temp\\");
  EXPECT_TRUE(desktop.DirectoryExists(u"C:\\Users\\alice\\temp"));
  const FileSystem device(NewTempDir("device") / "fs", Flavor::Device);
  EXPECT_EQ(*device.TempPath(), u"\\Temp\\");
  EXPECT_TRUE(stdfs::is_directory(device.Root() / "Temp"));
  EXPECT_EQ(device.LogicalDrives(), 0u);
}

}  // namespace
