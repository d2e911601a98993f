/*
 * Maps a payload file from the page's process read-only, once it proves sealed and exactly the
 * announced size plus padding. The mapping is wrapped in a PayloadMemory that unmaps it when the
 * last shared owner lets go. Every failed check returns an error saying why the arguments could
 * not be read.
 */
#include "platform/gtk/shared_payload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/gtk/bridge_protocol.h"
#include "platform/posix/os_error.h"

namespace pelora::platform::gtk {
namespace {

class MappedPayload final : public PayloadMemory {
 public:
  MappedPayload(void* address, std::size_t mapped, std::size_t size)
      : address_(address), mapped_(mapped), size_(size) {}
  // Unmaps the whole mapped length, padding included.
  ~MappedPayload() override { munmap(address_, mapped_); }
  MappedPayload(const MappedPayload&) = delete;
  MappedPayload& operator=(const MappedPayload&) = delete;

  // The view spans only the payload's bytes; the padding after them is mapped but never part of
  // the text.
  std::string_view text() const override {
    return std::string_view(static_cast<const char*>(address_), size_);
  }

 private:
  void* address_;
  std::size_t mapped_;
  std::size_t size_;
};

Error unreadable(const std::string& why) {
  return make_error("the call's arguments could not be read: " + why);
}

}  // namespace

Result<std::shared_ptr<const PayloadMemory>> map_shared_payload(posix::UniqueFd file,
                                                                std::size_t size) {
  // The sender refuses larger calls itself; one announced anyway is not
  // read, whatever the file holds.
  if (size > bridge::kMaxCallSize) return unreadable("they are larger than any call");
  const int seals = fcntl(file.get(), F_GET_SEALS);
  // Every required seal must be set; extra seals are accepted, and a failed query counts as
  // unsealed.
  if (seals < 0 || (seals & bridge::kSharedPayloadSeals) != bridge::kSharedPayloadSeals) {
    return unreadable("they were not sealed");
  }
  struct stat status {};
  // The file must be exactly payload plus padding: with size 100, a file one byte longer or
  // shorter is refused.
  const std::size_t mapped = size + kPayloadMemoryPadding;
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
      static_cast<std::size_t>(status.st_size) != mapped) {
    return unreadable("their size is not the one announced");
  }
  void* address = mmap(nullptr, mapped, PROT_READ, MAP_SHARED, file.get(), 0);
  if (address == MAP_FAILED) return unreadable(posix::os_error_text(errno));
  return std::shared_ptr<const PayloadMemory>(
      std::make_shared<MappedPayload>(address, mapped, size));
}

}  // namespace pelora::platform::gtk
