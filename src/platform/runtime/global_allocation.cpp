// The program's replacements of the global allocation functions. They differ
// from the standard library's in one point only: where those would throw
// std::bad_alloc, these end the process through allocation_failed, which
// knows the size that was asked for. The nothrow forms keep their contract
// and answer a failure with a null pointer: their callers asked to handle it.

#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/runtime/out_of_memory.h"

namespace {

// malloc may answer a request for nothing with a null pointer; operator new
// must not.
std::size_t at_least_one(std::size_t size) noexcept { return size == 0 ? 1 : size; }

void* try_allocate(std::size_t size) noexcept { return std::malloc(at_least_one(size)); }

// Over-aligned blocks are carved out of a plain one, with the plain block's
// address kept just before the aligned one: the same on every system, and
// freed with free() like everything else.
void* try_allocate(std::size_t size, std::align_val_t alignment) noexcept {
  std::size_t align = static_cast<std::size_t>(alignment);
  if (align < alignof(void*)) align = alignof(void*);
  const std::size_t extra = align + sizeof(void*);
  if (size > SIZE_MAX - extra) return nullptr;
  void* raw = std::malloc(size + extra);
  if (raw == nullptr) return nullptr;
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  const std::uintptr_t aligned = (first + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

void release_aligned(void* memory) noexcept {
  if (memory != nullptr) std::free(static_cast<void**>(memory)[-1]);
}

// As the standard asks: a failure runs the installed new-handler, if any, and
// tries again; without one it is final.
template <class... Alignment>
void* allocate_or_end(std::size_t size, Alignment... alignment) noexcept {
  for (;;) {
    if (void* memory = try_allocate(size, alignment...)) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) pelora::platform::allocation_failed(size);
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_end(size); }
void* operator new[](std::size_t size) { return allocate_or_end(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_or_end(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_or_end(size, alignment);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return try_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return try_allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return try_allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return try_allocate(size, alignment);
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { release_aligned(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { release_aligned(memory); }
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  release_aligned(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  release_aligned(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  release_aligned(memory);
}
