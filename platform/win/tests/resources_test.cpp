// The resource calls on the test program's embedded resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win/tests/win_testing.h"
#include "platform/win/win.h"

using namespace platform::win;
using platform::win::testing::WinTest;

namespace {

// Deriving from WinTest empties the queue after each test, so the key and command messages left by
// the accelerator test do not reach the next test.
class ResourcesTest : public WinTest {};

// An ordinal with the program's own module handle and the string "#200" with a null module must
// find the very same HRSRC. So a '#' followed by decimal digits is taken as that ordinal, and a
// null module as this program.
TEST_F(ResourcesTest, FindsResourcesByIdAndByNumberName) {
  HINSTANCE self = GetModuleHandleW(nullptr);
  HRSRC byId = FindResourceW(self, MAKEINTRESOURCEW(200), RT_DIALOG);
  HRSRC byName = FindResourceW(nullptr, u"#200", RT_DIALOG);
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(byId, byName);
  EXPECT_GT(SizeofResource(self, byId), 100u);
  EXPECT_NE(LockResource(LoadResource(self, byId)), nullptr);
  // An unknown name under a known type and a known name under an unknown type fail with different
  // last errors, and each error is read right after its own call.
  EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(999), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(200), MAKEINTRESOURCEW(77)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(LoadResource(self, reinterpret_cast<HRSRC>(std::uintptr_t{0x1234})), nullptr);
}

// The size counts the terminating NUL, so "Brindle" in 4 slots becomes "Bri" and the call returns
// 3. The empty string 2 and the absent ID 5000 both return 0 and still leave an empty string.
// Filling the buffer with '#' first shows that slot c.size is never touched.
TEST_F(ResourcesTest, LoadStringCopiesCutsAndPointsIntoTheResource) {
  char16_t buffer[101];
  struct Case {
    UINT id;
    int size;
    std::u16string text;
    int result;
  };
  const Case cases[] = {
      {1, 100, u"Brindle", 7},  {17, 100, u"Seventeen", 9}, {103, 100, u"Clear", 5},
      {1, 4, u"Bri", 3},        {2, 100, u"", 0},             {5000, 100, u"", 0},
  };
  for (const auto& c : cases) {
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(LoadStringW(nullptr, c.id, buffer, c.size), c.result) << c.id;
    EXPECT_EQ(std::u16string(buffer), c.text) << c.id;
    EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the size given
  }
  // A size of 0 makes the call store a pointer into the resource itself, through the buffer
  // argument. The text is then read with the returned count, 4, not up to a NUL.
  const char16_t* inPlace = nullptr;
  ASSERT_EQ(LoadStringW(nullptr, 104, reinterpret_cast<LPWSTR>(&inPlace), 0), 4);
  EXPECT_EQ(std::u16string(inPlace, 4), u"Menu");
}

TEST_F(ResourcesTest, BitmapsAndIconsLoadWithTheirPixels) {
  HBITMAP frame = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(130));
  ASSERT_NE(frame, nullptr);
  BITMAP bm;
  ASSERT_EQ(GetObjectW(frame, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 20);
  EXPECT_EQ(bm.bmHeight, 12);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, frame);
  // These are the pixels the format test reads from this bitmap (red corner, blue frame, yellow
  // field), read here through a memory DC.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 6, 6), RGB(255, 255, 0));
  SelectObject(dc, old);

  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(101));
  ASSERT_NE(icon, nullptr);
  HBITMAP canvas = CreateCompatibleBitmap(dc, 40, 40);
  old = SelectObject(dc, canvas);
  ASSERT_TRUE(DrawIcon(dc, 4, 4, icon));
  // The memory DC's canvas starts black. The disc's colour at its centre and black at the masked
  // corner show that the mask was applied.
  EXPECT_EQ(GetPixel(dc, 4 + 16, 4 + 16), RGB(0x30, 0xA0, 0x30));
  EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0, 0, 0));  // transparent corner shows the black canvas
  HICON big = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(101), IMAGE_ICON, 48, 48, 0));
  ASSERT_NE(big, nullptr);
  ASSERT_EQ(GetObjectW(big, sizeof bm, &bm), static_cast<int>(sizeof bm));
  // The returned icon reports the 48 that was asked for, although the format test shows the group
  // holds one 32-pixel image.
  EXPECT_EQ(bm.bmWidth, 48);
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteObject(frame);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  DestroyIcon(big);
  DeleteDC(dc);
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(131)), nullptr);
}

TEST_F(ResourcesTest, AcceleratorTableFromTheResources) {
  HACCEL accel = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(2));
  ASSERT_NE(accel, nullptr);
  platform::win::testing::Recorder rec;
  HWND h = rec.CreateTop(u"accel", 0, 30, 50, 50);
  ShowWindow(h, SW_SHOW);  // active, so keys come to it
  MSG ctrlQ{h, WM_KEYDOWN, 'Q', 0, 0, {}};
  // The Ctrl state comes from the injected key, and the queue is emptied so that state is in place
  // before the hand-made messages are checked. The MSG itself carries no modifier.
  InjectKey(true, VK_CONTROL, true);  // the key state a real Ctrl press leaves
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(TranslateAcceleratorW(h, accel, &ctrlQ), 1);
  EXPECT_EQ(LOWORD(rec.Last(WM_COMMAND).wParam), 40000);
  MSG ctrlA{h, WM_CHAR, 1, 0, 0, {}};
  EXPECT_EQ(TranslateAcceleratorW(h, accel, &ctrlA), 1);
  EXPECT_EQ(LOWORD(rec.Last(WM_COMMAND).wParam), 0x8007);
  InjectKey(false, VK_CONTROL, false);
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  // Once Ctrl is released, the same WM_KEYDOWN no longer matches the FCONTROL entry.
  EXPECT_EQ(TranslateAcceleratorW(h, accel, &ctrlQ), 0);  // Q without Ctrl
  DestroyAcceleratorTable(accel);
  DestroyWindow(h);
}

}  // namespace
