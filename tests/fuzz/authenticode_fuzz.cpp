// A downloaded installer's bytes are whatever the network delivered, and the
// Linux check of its signature parses them: the image's layout, the
// certificate table and the PKCS #7 inside it. Nothing that the fuzzer makes
// may crash it, and nothing it makes can carry a signature that chains to the
// system's store, so every input must be refused, with a reason.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "platform/openssl/authenticode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("installer", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    FUZZ_CHECK(n > 0);
    written += static_cast<std::size_t>(n);
  }
  const auto signer = pelora::platform::openssl::verified_signer(fd);
  ::close(fd);
  FUZZ_CHECK(!signer.ok());
  FUZZ_CHECK(!signer.error().empty());
  return 0;
}
