// A large payload crosses between the web process and the UI process in a
// sealed memory file: what the sender seals is what the reader maps, and a
// file the sender could still change is never read.

#include "platform/gtk/shared_payload.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/webext/sealed_payload.h"

namespace pelora::test {
namespace {

using platform::kPayloadMemoryPadding;
using platform::gtk::map_shared_payload;
using platform::gtk::seal_payload;
using platform::posix::UniqueFd;

std::string sample(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + 1);
  return text;
}

TEST(SharedPayload, WhatIsSealedIsWhatIsReadAndNothingCanChangeIt) {
  const std::string payload = sample(300 * 1024 + 5);
  UniqueFd file = seal_payload(payload);
  ASSERT_TRUE(file);
  // Neither writing, growing nor shrinking is possible any more.
  EXPECT_EQ(pwrite(file.get(), "x", 1, 0), -1);
  EXPECT_NE(ftruncate(file.get(), 1), 0);
  EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0), MAP_FAILED);

  auto memory = map_shared_payload(std::move(file), payload.size());
  ASSERT_TRUE(memory) << memory.error();
  const std::string_view text = (*memory)->text();
  EXPECT_TRUE(text == payload);
  // The promised padding follows the text and can be read.
  const std::string_view padding(text.data() + text.size(), kPayloadMemoryPadding);
  EXPECT_EQ(padding, std::string(kPayloadMemoryPadding, '\0'));
}

UniqueFd memory_file(std::size_t size, int seals) {
  UniqueFd file(memfd_create("test-payload", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file || ftruncate(file.get(), static_cast<off_t>(size)) != 0) return {};
  if (seals != 0 && fcntl(file.get(), F_ADD_SEALS, seals) != 0) return {};
  return file;
}

TEST(SharedPayload, FilesThatCouldChangeOrDoNotFitAreRefused) {
  constexpr std::size_t kSize = 100000;
  constexpr int kAll = platform::gtk::bridge::kSharedPayloadSeals;
  const struct {
    const char* name;
    std::size_t file_size;
    int seals;
    const char* error;
  } cases[] = {
      {"unsealed", kSize + kPayloadMemoryPadding, 0, "they were not sealed"},
      {"still writable", kSize + kPayloadMemoryPadding, F_SEAL_SHRINK | F_SEAL_GROW,
       "they were not sealed"},
      {"still shrinkable", kSize + kPayloadMemoryPadding, F_SEAL_WRITE | F_SEAL_GROW,
       "they were not sealed"},
      {"without its padding", kSize, kAll, "their size is not the one announced"},
      {"larger than announced", kSize + kPayloadMemoryPadding + 1, kAll,
       "their size is not the one announced"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFd file = memory_file(c.file_size, c.seals);
    ASSERT_TRUE(file);
    auto memory = map_shared_payload(std::move(file), kSize);
    ASSERT_FALSE(memory);
    EXPECT_EQ(memory.error(), std::string("the call's arguments could not be read: ") + c.error);
  }
  // Sealed and the right size, but beyond any call: not even looked at.
  constexpr std::size_t kHuge = platform::gtk::bridge::kMaxCallSize + 1;
  UniqueFd huge = memory_file(kHuge + kPayloadMemoryPadding, kAll);
  ASSERT_TRUE(huge);
  auto refused = map_shared_payload(std::move(huge), kHuge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "the call's arguments could not be read: they are larger than any call");
  // Not a memory file at all: a pipe cannot be sealed.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  EXPECT_FALSE(map_shared_payload(std::move(read_end), kSize));
}

}  // namespace
}  // namespace pelora::test
