#pragma once
// Ownership of Win32 handles: each released exactly once, by the call that
// matches its kind, on every path.

#include <windows.h>

#include <utility>

namespace pelora::platform::win32 {

template <class Handle, class Traits>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  Handle get() const { return handle_; }
  explicit operator bool() const { return Traits::valid(handle_); }
  Handle release() { return std::exchange(handle_, Traits::none()); }
  void reset(Handle handle = Traits::none()) {
    if (Traits::valid(handle_)) Traits::close(handle_);
    handle_ = handle;
  }

 private:
  Handle handle_ = Traits::none();
};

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
