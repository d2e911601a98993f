#pragma once
// Writing a program that this process then checks and starts. The program
// checked and started is the very file that was written: no other process
// can swap or change it between the write and the start. On POSIX systems the
// file lives in a folder private to the user and is never reached through a
// link planted at its name; on Windows it lives where the caller says (the
// user's temporary folder, which is the user's own) and, once written, is
// held open sharing nothing but reading until the ProgramFile is gone.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "platform/framework/result.h"

namespace pelora::platform {

// A written program file, closed for writing, ready to be started with
// spawn_detached (platform/process.h).
class ProgramFile {
 public:
  struct Handle;
  explicit ProgramFile(std::unique_ptr<Handle> handle);
  ~ProgramFile();
  ProgramFile(ProgramFile&&) noexcept;
  ProgramFile& operator=(ProgramFile&&) noexcept;

  const std::filesystem::path& path() const;
  const Handle& handle() const { return *handle_; }

 private:
  std::unique_ptr<Handle> handle_;
};

class ProgramFileWriter {
 public:
  // Creates `name` in `folder` for writing, emptying a file of that name.
  // On POSIX systems the folder is created when missing, for the user alone,
  // and one that belongs to someone else or that others may write is refused;
  // on Windows it must exist. `name` must be a plain file name. Failures carry
  // the system's error text; an existing file is then left as it was.
  static Result<ProgramFileWriter> create(const std::filesystem::path& folder,
                                          std::string_view name);

  ~ProgramFileWriter();
  ProgramFileWriter(ProgramFileWriter&&) noexcept;
  ProgramFileWriter& operator=(ProgramFileWriter&&) noexcept;

  // Writes every byte, repeating partial and interrupted writes; a write that
  // takes nothing fails with "failed to write whole buffer".
  Result<void> write_all(std::span<const std::byte> bytes);

  // Makes the file executable for its owner (POSIX) and closes it for
  // writing, keeping it open for reading.
  Result<ProgramFile> finish() &&;

  struct Handle;

 private:
  explicit ProgramFileWriter(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace pelora::platform
