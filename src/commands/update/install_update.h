#pragma once
// install_update: downloads the installer that the vendor's page names under
// the vendor's "/desktop/" path, starts it with "/P" and "/R", and asks the
// application to exit.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/framework/invocation.h"
#include "platform/program_file.h"
#include "platform/framework/result.h"
#include "platform/runtime/runtime.h"

namespace pelora::commands {

inline constexpr std::size_t longest_update_url = 112;
inline constexpr std::size_t shortest_installer_name = 4;
inline constexpr std::chrono::milliseconds download_timeout{180000};
inline constexpr std::size_t download_piece_bytes = 8192;
inline constexpr std::size_t min_installer_bytes = 500000;

// Reads `url`, checks it, downloads on the blocking pool, starts the
// installer, requests the exit with 0 and answers null; or answers the first
// failure in Spanish.
platform::Task install_update(platform::Invocation invocation);

// The vendor origin followed by "/desktop/" and one plain file name ending in
// ".exe": at most 112 bytes, a name of at least 4 bytes made of ASCII
// letters, digits, "-", "." and "_", never "..".
bool validate_update_url(std::string_view url);

// Where the installer named `file_name` is saved: the installer folder
// (commands/installer_folder.h) joined with the name.
platform::Result<std::filesystem::path> installer_path(std::string_view file_name);

// The blocking part: one GET of `url`, the body saved at `target`, the file
// judged by its size and made ready to start. Errors are the page's texts.
platform::Result<platform::ProgramFile> download_installer(
    std::string_view url, const std::filesystem::path& target,
    std::chrono::milliseconds timeout = download_timeout);

// Whether the saved installer carries a valid signature of the vendor's
// publisher (config::installer_publisher); a refusal leaves the file where it
// is, as a failed start does.
platform::Result<void> check_installer_signature(const platform::ProgramFile& installer);

// The job install_update runs on the blocking pool: download_installer, then
// check_installer_signature.
platform::Result<platform::ProgramFile> fetch_installer(
    std::string_view url, const std::filesystem::path& target,
    std::chrono::milliseconds timeout = download_timeout);

// Starts the installer with "/P" and "/R" and lets it go.
platform::Result<void> start_installer(const platform::ProgramFile& installer);

}  // namespace pelora::commands
