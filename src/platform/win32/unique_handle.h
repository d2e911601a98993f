#pragma once
// Ownership of Win32 handles: each released exactly once, by the call that
// matches its kind, on every path.

#include <windows.h>

#include "platform/unique_resource.h"

namespace pelora::platform::win32 {

template <class Handle, class Traits>
using UniqueHandle = UniqueResource<Handle, Traits>;

// Kernel objects; both null and INVALID_HANDLE_VALUE mean "none".
struct KernelHandleTraits {
  static HANDLE none() { return nullptr; }
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { ::CloseHandle(h); }
};
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;

// GDI bitmaps, fonts, brushes: a null or all-ones handle is no object.
struct GdiObjectTraits {
  static HGDIOBJ none() { return nullptr; }
  static bool valid(HGDIOBJ h) { return h != nullptr && h != reinterpret_cast<HGDIOBJ>(-1); }
  static void close(HGDIOBJ h) { ::DeleteObject(h); }
};
using UniqueGdiObject = UniqueHandle<HGDIOBJ, GdiObjectTraits>;

struct MemoryDcTraits {
  static HDC none() { return nullptr; }
  static bool valid(HDC h) { return h != nullptr; }
  static void close(HDC h) { ::DeleteDC(h); }
};
using UniqueMemoryDc = UniqueHandle<HDC, MemoryDcTraits>;

struct IconTraits {
  static HICON none() { return nullptr; }
  static bool valid(HICON h) { return h != nullptr && h != reinterpret_cast<HICON>(-1); }
  static void close(HICON h) { ::DestroyIcon(h); }
};
using UniqueIcon = UniqueHandle<HICON, IconTraits>;

struct WindowTraits {
  static HWND none() { return nullptr; }
  static bool valid(HWND h) { return h != nullptr; }
  static void close(HWND h) { ::DestroyWindow(h); }
};
using UniqueWindow = UniqueHandle<HWND, WindowTraits>;

}  // namespace pelora::platform::win32
