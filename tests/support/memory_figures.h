#pragma once
// Tests that weigh this process's memory (resident pages, the allocator's
// figures) measure the sanitizer's own allocator and shadow memory instead
// under AddressSanitizer, so they only run in plain builds.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define PELORA_SKIP_IF_MEMORY_IS_INSTRUMENTED() \
  GTEST_SKIP() << "memory figures are the sanitizer's in this build"
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELORA_SKIP_IF_MEMORY_IS_INSTRUMENTED() \
  GTEST_SKIP() << "memory figures are the sanitizer's in this build"
#endif
#endif
#ifndef PELORA_SKIP_IF_MEMORY_IS_INSTRUMENTED
#define PELORA_SKIP_IF_MEMORY_IS_INSTRUMENTED() static_cast<void>(0)
#endif
