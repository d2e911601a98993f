/*
 * Writes a payload into an anonymous memory file sized to the payload plus the bridge's padding,
 * then seals it so its contents can no longer change.
 */
#include "platform/gtk/webext/sealed_payload.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/gtk/bridge_protocol.h"
#include "platform/framework/payload.h"

namespace pelora::platform::gtk {

posix::UniqueFd seal_payload(std::string_view bytes) {
  posix::UniqueFd file(memfd_create("pelora-call-payload", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return {};
  // Sized first, so the padding is there (as zeros) and writes never grow it.
  if (ftruncate(file.get(), static_cast<off_t>(bytes.size() + kPayloadMemoryPadding)) != 0) {
    return {};
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = pwrite(file.get(), bytes.data() + written, bytes.size() - written,
                             static_cast<off_t>(written));
    // An interrupted write is simply retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    // A failed write, or one that makes no progress, gives up with an empty descriptor, which
    // closes the file.
    if (n <= 0) return {};
    written += static_cast<std::size_t>(n);
  }
  // F_SEAL_SEAL is added alongside the bridge's seals so that no seal can be added after these.
  if (fcntl(file.get(), F_ADD_SEALS, bridge::kSharedPayloadSeals | F_SEAL_SEAL) != 0) return {};
  return file;
}

}  // namespace pelora::platform::gtk
