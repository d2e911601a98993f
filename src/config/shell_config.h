#pragma once
// The shell's configuration as the framework reads it at start: identity,
// windows, security, and the build and packaging settings it was made with.

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/security_policy.h"
#include "platform/framework/app.h"

namespace pelora::config {

struct AppSettings {
  std::vector<platform::WindowSpec> window_list;
  SecurityPolicy security;
  bool tray_icon = false;
  // Pages of the shell's windows receive the page API object.
  bool expose_api_object = true;
};

struct BuildSettings {
  // A folder, not an address: its files are the embedded assets, and
  // relative start pages resolve against the local asset origin.
  std::filesystem::path frontend_directory;
  std::optional<std::string> development_server;
};

struct PackagingSettings {
  // The pictures of the executable's icon resource, in this order.
  std::vector<std::string> icons;
  // None: the web view runtime installed on the machine is used.
  std::optional<std::filesystem::path> fixed_webview_runtime;
};

struct ShellConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  AppSettings app;
  BuildSettings build;
  PackagingSettings packaging;
  std::unordered_map<std::string, std::string> plugin_settings;
};

ShellConfig assemble_configuration();

}  // namespace pelora::config
