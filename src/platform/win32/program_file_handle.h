#pragma once
// What a program file holds on Windows.

#include <filesystem>

#include "platform/program_file.h"
#include "platform/win32/unique_handle.h"

namespace pelora::platform {

struct ProgramFileWriter::Handle {
  win32::UniqueKernelHandle file;
  std::filesystem::path path;
};

// Open for reading, sharing nothing but reading: while it is held, no other
// handle may write, rename or delete the file, so the file checked and the
// file started are one and the same.
struct ProgramFile::Handle {
  win32::UniqueKernelHandle file;
  std::filesystem::path path;
};

}  // namespace pelora::platform
