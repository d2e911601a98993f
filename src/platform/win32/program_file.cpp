/*
 * Writes a program file into a folder and reopens it for reading, so that it can be started as
 * written. ProgramFileWriter::create opens the file for writing and write_all fills it. The
 * rvalue-only finish then closes the writer and returns a ProgramFile holding a read handle and
 * the path. Both types keep their handle in a heap-allocated Handle, so a move transfers only the
 * pointer.
 */
#include "platform/program_file.h"

#include <windows.h>

#include <string>

#include "platform/win32/os_error.h"
#include "platform/win32/program_file_handle.h"
#include "platform/win32/wide_text.h"

namespace pelora::platform {
namespace {

namespace fs = std::filesystem;
using win32::UniqueKernelHandle;

// Refuses names that are empty, "." or "..", or that hold a slash, backslash, colon or NUL, so the
// result always names a file directly inside the folder.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

ProgramFile::ProgramFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ProgramFile::~ProgramFile() = default;
ProgramFile::ProgramFile(ProgramFile&&) noexcept = default;
ProgramFile& ProgramFile::operator=(ProgramFile&&) noexcept = default;
// Needs a ProgramFile that still owns its handle; a moved-from one holds a null pointer.
const fs::path& ProgramFile::path() const { return handle_->path; }

ProgramFileWriter::ProgramFileWriter(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
ProgramFileWriter::~ProgramFileWriter() = default;
ProgramFileWriter::ProgramFileWriter(ProgramFileWriter&&) noexcept = default;
ProgramFileWriter& ProgramFileWriter::operator=(ProgramFileWriter&&) noexcept = default;

Result<ProgramFileWriter> ProgramFileWriter::create(const fs::path& folder, std::string_view name) {
  if (!is_plain_file_name(name)) return make_error(win32::os_error_text(ERROR_INVALID_NAME));
  const fs::path path = folder / win32::to_wide(name);
  // CREATE_ALWAYS empties the file only once it is open, so a file another
  // program holds without sharing its writing is left as it was.
  UniqueKernelHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return make_error(win32::last_error_text());
  return ProgramFileWriter(std::make_unique<Handle>(Handle{std::move(file), path}));
}

Result<void> ProgramFileWriter::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a DWORD count, so at most 1 GiB goes out per call; for example, 3 GiB takes
    // three calls.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle_->file.get(), bytes.data(), piece, &written, nullptr)) {
      return make_error(win32::last_error_text());
    }
    // A call that succeeds while writing nothing would otherwise loop forever.
    if (written == 0) return make_error("failed to write whole buffer");
    bytes = bytes.subspan(written);
  }
  return success();
}

Result<ProgramFile> ProgramFileWriter::finish() && {
  // The system starts a program only through a handle that does not write,
  // so the writer is closed and the file opened again for reading alone.
  handle_->file.reset();
  UniqueKernelHandle reader(::CreateFileW(handle_->path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // Asking to share only reading means this open fails if another handle already has the file open
  // for writing.
  if (!reader) return make_error(win32::last_error_text());
  return ProgramFile(std::make_unique<ProgramFile::Handle>(
      ProgramFile::Handle{std::move(reader), std::move(handle_->path)}));
}

}  // namespace pelora::platform
