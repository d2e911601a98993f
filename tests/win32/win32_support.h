#pragma once
// Real processes, folders and files for the Windows tests.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/command_line.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace pelora::win32_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::win32::UniqueKernelHandle;

// A path as the program's own text (UTF-8), not in the ANSI code page.
inline std::string utf8(const fs::path& path) {
  return platform::win32::to_utf8_lossy(path.wstring());
}

// The probe program beside the test program.
inline fs::path probe_path() {
  wchar_t own[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  return fs::path(std::wstring(own, length)).parent_path() / PELORA_WIN32_PROBE;
}

// A fresh folder under the user's temporary folder, removed with this.
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& name) {
    path_ = fs::temp_directory_path() / (name + L"-" + std::to_wstring(::GetCurrentProcessId()) +
                                         L"-" + std::to_wstring(::GetTickCount64()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline UniqueKernelHandle start_process(const fs::path& program,
                                        const std::vector<std::wstring>& args,
                                        const fs::path& cwd = {}) {
  auto line = platform::win32::build_command_line(program.wstring(), args);
  if (!line) return {};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, FALSE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &started)) {
    return {};
  }
  ::CloseHandle(started.hThread);
  return UniqueKernelHandle(started.hProcess);
}

// The exit code, or -1 when the process did not end within `limit`.
inline long exit_code(const UniqueKernelHandle& process, DWORD limit_ms = 60'000) {
  if (!process || ::WaitForSingleObject(process.get(), limit_ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return static_cast<long>(code);
}

inline std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Polls `condition` until it holds or about 20 s have passed.
inline bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 400; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

}  // namespace pelora::win32_testing
