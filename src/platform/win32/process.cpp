#include "platform/process.h"

#include <windows.h>

#include <filesystem>
#include <optional>

#include "platform/win32/command_line.h"
#include "platform/win32/os_error.h"
#include "platform/win32/program_file_handle.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace pelora::platform {
namespace {

namespace fs = std::filesystem;

bool contains_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

bool is_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring system_folder(UINT (*query)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = query(buffer, ARRAYSIZE(buffer));
  return length > 0 && length < ARRAYSIZE(buffer) ? std::wstring(buffer, length) : std::wstring();
}

std::wstring own_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return fs::path(path).parent_path().wstring();
    }
    path.resize(path.size() * 2);
  }
}

std::vector<std::wstring> search_folders() {
  std::vector<std::wstring> folders = {own_folder(), system_folder(&::GetSystemDirectoryW),
                                       system_folder(&::GetWindowsDirectoryW)};
  const DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size > 0) {
    std::wstring path(size, L'\0');
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find(L';', start), path.size());
      std::wstring folder = path.substr(start, end - start);
      // Quotes in a PATH entry only group; they are no part of the name.
      std::erase(folder, L'"');
      folders.push_back(std::move(folder));
      start = end + 1;
    }
  }
  return folders;
}

// A bare program name is looked up, with ".exe" added when it has no
// extension, in the program's own folder, the system folders and PATH. The
// current folder is never searched: a file dropped there must not run in
// place of the system's program.
std::optional<fs::path> find_program(const std::wstring& name) {
  fs::path file(name);
  if (!file.has_extension()) file += L".exe";
  for (const std::wstring& folder : search_folders()) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / file;
    if (is_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// Starts `path` with `args` and lets it go at once.
Result<void> start_detached(const std::wstring& path, const std::vector<std::string>& args) {
  std::vector<std::wstring> wide_args;
  wide_args.reserve(args.size());
  for (const std::string& arg : args) {
    if (contains_nul(arg)) return make_error("nul byte found in provided data");
    wide_args.push_back(win32::to_wide(arg));
  }
  std::optional<std::wstring> line = win32::build_command_line(path, wide_args);
  if (!line) return make_error(win32::os_error_text(ERROR_INVALID_PARAMETER));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The child gets no handle of this process; environment and working folder
  // are inherited.
  if (!::CreateProcessW(path.c_str(), line->data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &started)) {
    return make_error(win32::last_error_text());
  }
  // Released at once: the program lives on its own and is never waited for.
  const win32::UniqueKernelHandle process(started.hProcess);
  const win32::UniqueKernelHandle thread(started.hThread);
  return success();
}

}  // namespace

Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  if (contains_nul(program)) return make_error("nul byte found in provided data");
  for (const std::string& arg : args) {
    if (contains_nul(arg)) return make_error("nul byte found in provided data");
  }
  std::wstring path = win32::to_wide(program);
  if (path.find_first_of(L"\\/") == std::wstring::npos) {
    const std::optional<fs::path> found = find_program(path);
    if (!found) return make_error("program not found");
    path = found->wstring();
  }
  return start_detached(path, args);
}

Result<void> spawn_detached(const ProgramFile& program, const std::vector<std::string>& args) {
  // The caller's read-only handle, which shares no writing, is held for as
  // long as this runs: what starts is the file as it was written.
  return start_detached(program.path().wstring(), args);
}

}  // namespace pelora::platform
