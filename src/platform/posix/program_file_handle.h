#pragma once
// What a program file holds on POSIX systems.

#include <filesystem>

#include "platform/posix/unique_fd.h"
#include "platform/program_file.h"

namespace pelora::platform {

struct ProgramFileWriter::Handle {
  posix::UniqueFd fd;
  std::filesystem::path path;
};

// Opened read-only; started through the descriptor, never by its path.
struct ProgramFile::Handle {
  posix::UniqueFd fd;
  std::filesystem::path path;
};

}  // namespace pelora::platform
