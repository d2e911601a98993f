#pragma once
// Under AddressSanitizer the allocator is the sanitizer's: tests that weigh
// this process's memory measure its shadow and quarantine, and tests of what
// happens when an allocation fails meet its own out-of-memory report. Such
// tests run in plain builds only.

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define PELORA_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELORA_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(PELORA_UNDER_ADDRESS_SANITIZER)
#define PELORA_SKIP_UNDER_ADDRESS_SANITIZER(why) GTEST_SKIP() << why
#else
#define PELORA_SKIP_UNDER_ADDRESS_SANITIZER(why) static_cast<void>(0)
#endif
