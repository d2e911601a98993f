#include "platform/program_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/os_error.h"
#include "platform/posix/program_file_handle.h"

namespace pelora::platform {
namespace {

namespace fs = std::filesystem;
using posix::os_error_text;
using posix::UniqueFd;

constexpr mode_t kOwnerOnly = S_IRWXU;

// Creates `folder` and any missing parent, each for the user alone. Leaves
// errno set on failure.
bool make_folders(const fs::path& folder) {
  if (::mkdir(folder.c_str(), kOwnerOnly) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT || folder.parent_path() == folder || folder.parent_path().empty()) {
    return false;
  }
  if (!make_folders(folder.parent_path())) return false;
  return ::mkdir(folder.c_str(), kOwnerOnly) == 0 || errno == EEXIST;
}

Result<UniqueFd> open_private_folder(const fs::path& folder) {
  if (!make_folders(folder)) return make_error(os_error_text(errno));
  UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!handle) return make_error(os_error_text(errno));
  struct stat facts {};
  if (::fstat(handle.get(), &facts) != 0) return make_error(os_error_text(errno));
  // Whoever else may write here could plant or replace the program.
  if (facts.st_uid != ::geteuid() || (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return make_error(folder.string() + ": folder is not private to this user");
  }
  return handle;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

ProgramFile::ProgramFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ProgramFile::~ProgramFile() = default;
ProgramFile::ProgramFile(ProgramFile&&) noexcept = default;
ProgramFile& ProgramFile::operator=(ProgramFile&&) noexcept = default;
const fs::path& ProgramFile::path() const { return handle_->path; }

ProgramFileWriter::ProgramFileWriter(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ProgramFileWriter::~ProgramFileWriter() = default;
ProgramFileWriter::ProgramFileWriter(ProgramFileWriter&&) noexcept = default;
ProgramFileWriter& ProgramFileWriter::operator=(ProgramFileWriter&&) noexcept = default;

Result<ProgramFileWriter> ProgramFileWriter::create(const fs::path& folder, std::string_view name) {
  if (!is_plain_file_name(name)) return make_error(os_error_text(EINVAL));
  auto directory = open_private_folder(folder);
  if (!directory) return std::move(directory).take_error();
  const std::string file_name(name);
  // O_TRUNC empties the file only once it is open, so a refused open leaves
  // an older file untouched; O_NOFOLLOW refuses a link at the name.
  UniqueFd file(::openat(directory->get(), file_name.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly));
  if (!file) return make_error(os_error_text(errno));
  return ProgramFileWriter(std::make_unique<Handle>(Handle{std::move(file), folder / file_name}));
}

Result<void> ProgramFileWriter::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(handle_->fd.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return make_error(os_error_text(errno));
    }
    if (written == 0) return make_error("failed to write whole buffer");
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return success();
}

Result<ProgramFile> ProgramFileWriter::finish() && {
  const int writer = handle_->fd.get();
  if (::fchmod(writer, kOwnerOnly) != 0) return make_error(os_error_text(errno));
  // A read-only handle to the same file, taken from the open one rather than
  // by its name: it is what will be started. The writer must be closed first,
  // or the start fails with "text file busy".
  const std::string self_path = "/proc/self/fd/" + std::to_string(writer);
  UniqueFd reader(::open(self_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!reader) return make_error(os_error_text(errno));
  handle_->fd = std::move(reader);
  return ProgramFile(std::make_unique<ProgramFile::Handle>(
      ProgramFile::Handle{std::move(handle_->fd), std::move(handle_->path)}));
}

}  // namespace pelora::platform
