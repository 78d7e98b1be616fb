#pragma once
// The program's resources: `.rc` scripts compiled at build time into the resource file
// format, embedded into the program (the CMake function cesuite_resources does both) and
// read here through the system's resource calls.
//
// Names and types are IDs (MAKEINTRESOURCEW) or strings ("#12" is the ID 12); string names
// compare without regard to case. A malformed embedded resource is refused with
// res::ResourceError, never read past its end.
#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

namespace platform::win {

// Adds a compiled resource file to the program's resources (the generated code of
// cesuite_resources calls it before main). The bytes must stay valid for the whole run.
void RegisterResources(const std::uint8_t* data, std::size_t size);

inline LPCWSTR RT_BITMAP = MAKEINTRESOURCEW(2);
inline LPCWSTR RT_ICON = MAKEINTRESOURCEW(3);
inline LPCWSTR RT_MENU = MAKEINTRESOURCEW(4);
inline LPCWSTR RT_DIALOG = MAKEINTRESOURCEW(5);
inline LPCWSTR RT_STRING = MAKEINTRESOURCEW(6);
inline LPCWSTR RT_ACCELERATOR = MAKEINTRESOURCEW(9);
inline LPCWSTR RT_RCDATA = MAKEINTRESOURCEW(10);
inline LPCWSTR RT_GROUP_ICON = MAKEINTRESOURCEW(14);

// LoadImageW.
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT LR_DEFAULTCOLOR = 0;
inline constexpr UINT LR_DEFAULTSIZE = 0x40;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// Copies string `id` into the buffer (at most size - 1 characters and a NUL) and returns its
// length; 0 when there is no such string. A size of 0 stores a read-only pointer to the
// string (not NUL-terminated) in the buffer and returns the length.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// The 32 by 32 image of an icon group (or the closest it has).
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
// An icon of the size asked for (0: 32 by 32; scaled when the group has no such size) or a
// bitmap (scaled when a size is given).
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);

}  // namespace platform::win
