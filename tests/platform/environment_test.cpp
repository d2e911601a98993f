/*
 * Tests the environment lookups through setenv and unsetenv on the real process environment, so
 * the order of calls within each test matters. environment_variable gives the raw value, with an
 * empty value distinct from an unset one; environment_text also refuses values that are not valid
 * UTF-8. temporary_folder follows TMPDIR and falls back to /tmp, and user_private_folder joins an
 * absolute XDG_CACHE_HOME, or else HOME/.cache, with the application id.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace pelora::platform {
namespace {

TEST(Environment, ReadsVariablesAsTheyAre) {
  ::setenv("PELORA_ENV_TEST", "C:\\Program Files\\Bio pago", 1);
  EXPECT_EQ(environment_variable("PELORA_ENV_TEST"), "C:\\Program Files\\Bio pago");
  ::setenv("PELORA_ENV_TEST", "", 1);
  EXPECT_EQ(environment_variable("PELORA_ENV_TEST"), "");
  ::unsetenv("PELORA_ENV_TEST");
  EXPECT_EQ(environment_variable("PELORA_ENV_TEST"), std::nullopt);
  // A name containing '=' yields no value.
  EXPECT_EQ(environment_variable("PATH=x"), std::nullopt);
}

TEST(Environment, TextValuesAreThoseThatAreValidUnicode) {
  ::setenv("PELORA_ENV_TEST", "C:\\Usuarios\\Nuñez", 1);
  EXPECT_EQ(environment_text("PELORA_ENV_TEST"), "C:\\Usuarios\\Nuñez");
  ::setenv("PELORA_ENV_TEST", "", 1);
  EXPECT_EQ(environment_text("PELORA_ENV_TEST"), "");
  ::setenv("PELORA_ENV_TEST",
           "/home/nu\xF1"
           "ez",
           1);
  // The literal is split after \xF1 so the hex escape does not swallow the 'e' that follows; the
  // lone byte F1 is not valid UTF-8, so environment_text gives nothing while environment_variable
  // gives the bytes unchanged.
  EXPECT_EQ(environment_text("PELORA_ENV_TEST"), std::nullopt);
  EXPECT_EQ(environment_variable("PELORA_ENV_TEST"),
            "/home/nu\xF1"
            "ez");
  ::unsetenv("PELORA_ENV_TEST");
  EXPECT_EQ(environment_text("PELORA_ENV_TEST"), std::nullopt);
}

TEST(Environment, TemporaryFolderFollowsTheSystemSetting) {
  ::setenv("TMPDIR", "/var/tmp/pelora", 1);
  EXPECT_EQ(temporary_folder(), "/var/tmp/pelora");
  ::unsetenv("TMPDIR");
  // With TMPDIR unset the folder falls back to /tmp.
  EXPECT_EQ(temporary_folder(), "/tmp");
}

TEST(Environment, UserPrivateFolderLiesInTheUsersCache) {
  ::setenv("HOME", "/home/ana", 1);
  ::setenv("XDG_CACHE_HOME", "/srv/cache", 1);
  EXPECT_EQ(user_private_folder("org.example.app"), "/srv/cache/org.example.app");
  // A relative setting is ignored, as desktops ignore it.
  ::setenv("XDG_CACHE_HOME", "cache", 1);
  EXPECT_EQ(user_private_folder("org.example.app"), "/home/ana/.cache/org.example.app");
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(user_private_folder("org.example.app"), "/home/ana/.cache/org.example.app");
}

}  // namespace
}  // namespace pelora::platform
