#include "platform/dll/dll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/machine/machine.h"
#include "platform/testing/testing.h"
#include "platform/text/text.h"

using namespace platform;
using platform::dll::Argument;
using platform::dll::Library;

namespace {

class DllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = machine::Machine::Desktop().FilesRoot();
    std::filesystem::create_directories(root_ / "Tools");
  }
  // Puts a copy of the test library into the desktop's C:\Tools under a host file name. An
  // earlier copy is removed first, not written over: a case before may still have it mapped,
  // and rewriting a mapped library in place changes the code under the caller's feet.
  void Install(const std::string& name) {
    std::filesystem::remove(root_ / "Tools" / name);
    std::filesystem::copy_file(DLL_TESTLIB, root_ / "Tools" / name);
  }
  fs::FileSystem& Files() { return machine::Machine::Desktop().Files(); }

  std::filesystem::path root_;
};

TEST_F(DllTest, FindsTheLibraryByItsWindowsNameOrASharedObjectBesideIt) {
  Install("helper.dll");
  Install("Other.so");
  Install("libthird.so");
  std::filesystem::create_directories(root_ / "Windows" / "System32");
  std::filesystem::copy_file(DLL_TESTLIB, root_ / "Windows" / "System32" / "sys.dll");
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"C:\\Tools\\helper.dll", "helper.dll"},  // the mapped file itself
      {u"c:\\TOOLS\\HELPER.DLL", "helper.dll"},  // names found without regard to case
      {u"C:\\Tools\\helper", "helper.dll"},      // ".dll" added to a name without extension
      {u"C:\\Tools\\other.dll", "Other.so"},     // a shared object of the same base name
      {u"C:\\Tools\\third.dll", "libthird.so"},
      {u"sys.dll", "sys.dll"},  // a bare name from the system folder
  };
  for (const auto& [path, host] : cases) {
    SCOPED_TRACE(text::WideToUtf8(path));
    auto library = Library::Load(Files(), path);
    ASSERT_TRUE(library.ok()) << library.error() << " " << dll::LastLoadError();
    EXPECT_EQ(std::filesystem::path(library->HostPath()).filename(), host);
    EXPECT_NE(library->Function("Add"), nullptr);
  }
  // A bare name is looked for in the folders given first.
  auto fromTools = Library::Load(Files(), u"helper.dll", {u"C:\\Tools"});
  ASSERT_TRUE(fromTools.ok());
  EXPECT_EQ(std::filesystem::path(fromTools->HostPath()).filename(), "helper.dll");
}

TEST_F(DllTest, ReportsMissingAndUnloadableLibrariesAndMissingFunctions) {
  platform::testing::WriteFileBytes(root_ / "Tools" / "text.dll", "MZ this is no shared object\n");
  auto missing = Library::Load(Files(), u"C:\\Tools\\absent.dll");
  EXPECT_EQ(missing.error(), dll::ERROR_MOD_NOT_FOUND);
  auto bad = Library::Load(Files(), u"C:\\Tools\\text.dll");
  EXPECT_EQ(bad.error(), dll::ERROR_BAD_EXE_FORMAT);
  EXPECT_NE(dll::LastLoadError(), "");
  // A path that leaves the machine is never loaded.
  EXPECT_FALSE(Library::Load(Files(), u"C:\\..\\..\\x.dll").ok());

  Install("helper.dll");
  auto library = Library::Load(Files(), u"C:\\Tools\\helper.dll");
  ASSERT_TRUE(library.ok());
  EXPECT_EQ(library->Function("NoSuchFunction"), nullptr);
  EXPECT_EQ(library->Function(""), nullptr);
  EXPECT_EQ(library->Function(std::string("Add\0x", 5)), nullptr);
}

TEST_F(DllTest, CallsWithIntegerAndStringArguments) {
  Install("helper.dll");
  auto library = Library::Load(Files(), u"C:\\Tools\\helper.dll");
  ASSERT_TRUE(library.ok());
  EXPECT_EQ(dll::CallInteger(library->Function("Add"), {Argument::Integer(40), Argument::Integer(2)}), 42);
  EXPECT_EQ(dll::CallInteger(library->Function("Negate"), {Argument::Integer(5)}), -5);
  EXPECT_EQ(dll::CallInteger(library->Function("Length"), {Argument::String("four")}), 4);
  EXPECT_EQ(dll::CallInteger(library->Function("Length"), {Argument::String("")}), 0);

  std::vector<Argument> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back(Argument::Integer(i));
  EXPECT_EQ(dll::CallInteger(library->Function("Weighted"), ten), 385);  // sum of i*i

  char* joined = static_cast<char*>(dll::CallPointer(
      library->Function("Join"), {Argument::String("left"), Argument::Integer(-7), Argument::String("right")}));
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined, "left|-7|right");
  dll::CallWithPointer(library->Function("freememory"), joined);
  EXPECT_EQ(dll::CallInteger(library->Function("FreedCount"), {}), 1);
}

}  // namespace
