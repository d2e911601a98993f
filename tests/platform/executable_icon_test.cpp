#include "platform/executable_icon.h"

#include <gtest/gtest.h>

namespace pelora::platform {
namespace {

// This test program is built without icon resources, as a program may be.
TEST(ExecutableIcon, AProgramWithoutTheResourceHasNoIcon) {
  const auto icon = load_executable_icon(32512);
  ASSERT_FALSE(icon);
  EXPECT_EQ(icon.error(), "the program has no icon resource 32512");
}

}  // namespace
}  // namespace pelora::platform
