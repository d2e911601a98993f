#pragma once
// A weak GObject reference that clears itself: lets a callback or a pending
// answer find its object later without keeping it alive. Thread-safe.

#include <glib-object.h>

#include "platform/gtk/glib_ptr.h"

namespace pelora::platform::gtk {

template <class T>
class WeakRef {
 public:
  explicit WeakRef(T* object) { g_weak_ref_init(&ref_, object); }
  ~WeakRef() { g_weak_ref_clear(&ref_); }
  WeakRef(const WeakRef&) = delete;
  WeakRef& operator=(const WeakRef&) = delete;

  // A strong reference while the object lives, else empty.
  GObjectPtr<T> get() const { return GObjectPtr<T>(static_cast<T*>(g_weak_ref_get(&ref_))); }

 private:
  mutable GWeakRef ref_;
};

}  // namespace pelora::platform::gtk
