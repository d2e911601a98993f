#include "commands/update/install_update.h"

#include <string>
#include <utility>
#include <vector>

#include "config/endpoints.h"
#include "platform/framework/app.h"
#include "platform/args/args.h"
#include "platform/environment.h"
#include "platform/text/json.h"
#include "platform/process.h"

namespace pelora::commands {
namespace {

using platform::make_error;
using platform::Result;

constexpr std::string_view kDownloadPath = "/desktop/";
constexpr std::string_view kInstallerEnding = ".exe";
const std::string kRefused = "Dirección de actualización no permitida.";

std::size_t update_url_prefix_length() {
  return config::vendor_origin.size() + kDownloadPath.size();
}

bool is_file_name_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// Where the installer goes. The shared temporary folder of a Linux system
// would let another user plant or swap the file, so it goes to a folder of
// the user's own.
Result<std::filesystem::path> installer_path(std::string_view file_name) {
  auto folder = platform::user_private_folder(config::application_identifier);
  if (!folder) {
    return make_error("No se pudo guardar la actualización: no home folder for the current user");
  }
  return *folder / file_name;
}

}  // namespace

bool validate_update_url(std::string_view url) {
  const std::size_t prefix = update_url_prefix_length();
  if (!url.starts_with(config::vendor_origin) ||
      url.substr(config::vendor_origin.size()).substr(0, kDownloadPath.size()) != kDownloadPath) {
    return false;
  }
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
  auto target = installer_path(std::string_view(url).substr(update_url_prefix_length()));
  if (!target) {
    invocation.reject(std::move(target).take_error().text);
    co_return;
  }
  invocation.release_payload();

  auto download = [url, path = *target] { return download_installer(url, path); };
  auto installer = co_await platform::run_blocking(download);
  if (!installer) {
    invocation.reject(std::move(installer).take_error().text);
    co_return;
  }
  // Released at once: the installer outlives the shell, which it replaces.
  if (auto started = platform::spawn_detached(*installer, {"/P", "/R"}); !started) {
    invocation.reject("Windows no dejó abrir el instalador: " + started.error());
    co_return;
  }
  if (platform::App* app = invocation.app()) app->request_exit(0);
  invocation.resolve(platform::Json::null());
}

}  // namespace pelora::commands
