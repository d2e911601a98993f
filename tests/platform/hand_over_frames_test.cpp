// The byte stream between two starts: frames cut out as bytes arrive, and the
// foreground permission a later start carries over.

#include "platform/posix/hand_over_frames.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace pelora::platform::posix {
namespace {

using Status = FrameReader::Status;

// The three frames, one holding an embedded NUL and one empty, are fed in pieces of 1, 7 and 16
// bytes and all at once; after each append, next() is drained until it stops reporting a frame, so
// frames split across appends must still come out whole and in order.
TEST(HandOverFrames, FramesAreCutOutWhateverTheBytesArriveIn) {
  const std::string stream = encode_frame(foreground_permission_kind, "abc") +
                             encode_frame(1543, std::string("/dir\0x", 6)) + encode_frame(1542, "");
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16}, stream.size()}) {
    SCOPED_TRACE(piece);
    FrameReader reader(64);
    std::vector<FrameReader::Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.append(std::string_view(stream).substr(at, piece));
      FrameReader::Frame frame;
      while (reader.next(frame) == Status::frame) frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].kind, foreground_permission_kind);
    EXPECT_EQ(frames[0].data, "abc");
    EXPECT_EQ(frames[1].kind, 1543u);
    EXPECT_EQ(frames[1].data, std::string("/dir\0x", 6));
    EXPECT_EQ(frames[2].kind, 1542u);
    EXPECT_EQ(frames[2].data, "");
  }
}

// With a limit of 8, a frame carrying exactly 8 data bytes passes; one announcing 9 is refused
// from its header alone, because only frame_header_size bytes are appended before next() is
// called.
TEST(HandOverFrames, AFrameAnnouncedBeyondTheLimitIsRefusedFromItsHeader) {
  FrameReader::Frame frame;
  FrameReader at_limit(8);
  at_limit.append(encode_frame(1, "12345678"));
  EXPECT_EQ(at_limit.next(frame), Status::frame);

  FrameReader beyond(8);
  beyond.append(encode_frame(1, "123456789").substr(0, frame_header_size));
  EXPECT_EQ(beyond.next(frame), Status::too_large);

  FrameReader huge(8);
  // A hand-built header with kind 1 and the largest possible announced length must also be refused
  // as too_large.
  huge.append(encode_u64(1) + encode_u64(UINT64_MAX));
  EXPECT_EQ(huge.next(frame), Status::too_large);
}

// Each permission must decode to what was encoded, including empty fields and the time 4294967295.
TEST(HandOverFrames, ForegroundPermissionSurvivesTheTrip) {
  const ForegroundPermission cases[] = {
      {"launcher-1_TIME99", "token", 99},
      {"", "only-a-token", 0},
      {"id", "", 4294967295u},
  };
  for (const auto& permission : cases) {
    EXPECT_EQ(decode_foreground_permission(encode_foreground_permission(permission)), permission);
  }
}

TEST(HandOverFrames, MalformedPermissionsAreNone) {
  for (std::string_view data :
       {std::string_view("no separators"), std::string_view("a\0b", 3),
        std::string_view("a\0b\0", 4), std::string_view("a\0b\0x1", 6),
        std::string_view("a\0b\0-1", 6), std::string_view("a\0b\0" "4294967296", 14)}) {
    EXPECT_EQ(decode_foreground_permission(data), std::nullopt) << data;
  }
}

class EnvironmentPermission : public testing::Test {
 protected:
  // Both variables are removed after every test, so no later test sees them.
  void TearDown() override {
    ::unsetenv("DESKTOP_STARTUP_ID");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
  }
  // nullptr stands for an unset variable in the case table below.
  static void set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
};

// The time is the number after the last "_TIME", so "a_TIME1_TIME2" gives 2, and a missing marker
// or non-digits give 0; an empty startup id and token are treated like unset ones, and only a
// token gives an empty id.
TEST_F(EnvironmentPermission, TakesWhatTheDesktopGaveAndTheUserTimeOfTheStartupId) {
  const struct {
    const char* startup_id;
    const char* token;
    std::optional<ForegroundPermission> expected;
  } cases[] = {
      {nullptr, nullptr, std::nullopt},
      {"", "", std::nullopt},
      {"host-1234-launcher_TIME5678", nullptr,
       ForegroundPermission{"host-1234-launcher_TIME5678", "", 5678}},
      {"_TIME42", nullptr, ForegroundPermission{"_TIME42", "", 42}},
      {"a_TIME1_TIME2", nullptr, ForegroundPermission{"a_TIME1_TIME2", "", 2}},
      {"no-time-here", "tok", ForegroundPermission{"no-time-here", "tok", 0}},
      {"x_TIMEabc", nullptr, ForegroundPermission{"x_TIMEabc", "", 0}},
      {nullptr, "wayland-token", ForegroundPermission{"", "wayland-token", 0}},
  };
  for (const auto& c : cases) {
    set("DESKTOP_STARTUP_ID", c.startup_id);
    set("XDG_ACTIVATION_TOKEN", c.token);
    EXPECT_EQ(foreground_permission_from_environment(), c.expected)
        << (c.startup_id ? c.startup_id : "(unset)") << " / " << (c.token ? c.token : "(unset)");
  }
}

}  // namespace
}  // namespace pelora::platform::posix
