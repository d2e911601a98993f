#include "commands/app_version.h"

#include <gtest/gtest.h>

namespace pelora::commands {
namespace {

TEST(AppVersion, AnswersTheBuildsOwnVersionAsAJsonString) {
  const platform::CommandResult answer = app_version();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->text(), "\"1.6.1\"");
  // Calling again changes nothing: the value is a constant, not state.
  EXPECT_EQ(app_version()->text(), answer->text());
}

}  // namespace
}  // namespace pelora::commands
