/*
 * Implements the update command. The page's url argument is checked against the vendor's download
 * prefix, and its file name becomes the save path in the installer folder. The download and the
 * signature check run on the blocking pool, and only a signed installer is started before the
 * application is asked to exit. Each failing step rejects the invocation with its text and stops,
 * so later steps run only after earlier ones succeed.
 */
#include "commands/update/install_update.h"

#include <string>
#include <utility>
#include <vector>

#include "commands/update/installer_folder.h"
#include "config/endpoints.h"
#include "config/installer_publisher.h"
#include "platform/framework/app.h"
#include "platform/args/args.h"
#include "platform/code_signature.h"
#include "platform/text/json.h"
#include "platform/process.h"

namespace pelora::commands {
namespace {

using platform::make_error;
using platform::Result;

constexpr std::string_view kDownloadPath = "/desktop/";
constexpr std::string_view kInstallerEnding = ".exe";
const std::string kRefused = "Dirección de actualización no permitida.";

// The index where the file name begins: the origin's length plus the 9 bytes of "/desktop/".
std::size_t update_url_prefix_length() {
  return config::vendor_origin.size() + kDownloadPath.size();
}

bool is_file_name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

std::string unsigned_text() {
  return "El instalador no tiene una firma válida de " + std::string(config::installer_publisher) +
         ": ";
}

}  // namespace

Result<std::filesystem::path> installer_path(std::string_view file_name) {
  auto folder = installer_folder();
  if (!folder) {
    return make_error("No se pudo guardar la actualización: no home folder for the current user");
  }
  return *folder / file_name;
}

Result<void> check_installer_signature(const platform::ProgramFile& installer) {
  auto publisher = platform::signed_publisher(installer);
  if (!publisher) return make_error(unsigned_text() + publisher.error());
  // The names are compared exactly, so a publisher name that differs in case or spacing is
  // refused.
  if (*publisher != config::installer_publisher) {
    return make_error(unsigned_text() + "signed by \"" + *publisher + "\"");
  }
  return platform::success();
}

Result<platform::ProgramFile> fetch_installer(std::string_view url,
                                              const std::filesystem::path& target,
                                              std::chrono::milliseconds timeout) {
  auto installer = download_installer(url, target, timeout);
  if (!installer) return installer;
  // The download may have been sent on to any https address, so whoever
  // controls one hop of the way could serve a program of their own: only
  // one the vendor signed is ever started.
  if (auto checked = check_installer_signature(*installer); !checked) {
    return std::move(checked).take_error();
  }
  return installer;
}

Result<void> start_installer(const platform::ProgramFile& installer) {
  // Released at once: the installer outlives the shell, which it replaces.
  if (auto started = platform::spawn_detached(installer, {"/P", "/R"}); !started) {
    return make_error("Windows no dejó abrir el instalador: " + started.error());
  }
  return platform::success();
}

bool validate_update_url(std::string_view url) {
  const std::size_t prefix = update_url_prefix_length();
  // The second test compares the nine bytes after the origin, so a URL continuing with
  // "/desktopx/" fails.
  if (!url.starts_with(config::vendor_origin) ||
      url.substr(config::vendor_origin.size()).substr(0, kDownloadPath.size()) != kDownloadPath) {
    return false;
  }
  // The subtraction cannot wrap, because the prefix checks above guarantee that the URL is at
  // least that long.
  if (url.size() > longest_update_url || url.size() - prefix < shortest_installer_name) {
    return false;
  }
  if (!url.ends_with(kInstallerEnding)) return false;
  const std::string_view name = url.substr(prefix);
  if (name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    if (!is_file_name_byte(c)) return false;
  }
  return true;
}

platform::Task install_update(platform::Invocation invocation) {
  std::string url;
  {
    platform::ArgReader args(invocation.command(), invocation.payload());
    auto read = args.string("url");
    if (!read) {
      invocation.reject(std::move(read).take_error().text);
      co_return;
    }
    url = std::move(*read);
  }
  if (!validate_update_url(url)) {
    invocation.reject(kRefused);
    co_return;
  }
  // The saved file takes the same validated tail of the URL as its name.
  auto target = installer_path(std::string_view(url).substr(update_url_prefix_length()));
  if (!target) {
    invocation.reject(std::move(target).take_error().text);
    co_return;
  }
  // The payload is released before the long download; the URL was already copied out of it.
  invocation.release_payload();

  // The lambda captures the URL and path by copy, so the blocking job owns them while the
  // coroutine is suspended. The download uses the default 180 s timeout.
  auto fetch = [url, path = *target] { return fetch_installer(url, path); };
  auto installer = co_await platform::run_blocking(fetch);
  if (!installer) {
    invocation.reject(std::move(installer).take_error().text);
    co_return;
  }
  if (auto started = start_installer(*installer); !started) {
    invocation.reject(std::move(started).take_error().text);
    co_return;
  }
  // The exit is requested before the invocation is answered; by this point the installer is
  // already running detached.
  invocation.app().with([](platform::App& app) { app.request_exit(0); });
  invocation.resolve(platform::Json::null());
}

}  // namespace pelora::commands
