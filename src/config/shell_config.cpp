/*
 * Fills the shell's configuration from constants compiled into the program: its identity, a single
 * main window, default security, the asset folder and the icon pictures.
 */
#include "config/shell_config.h"

#include "config/endpoints.h"
#include "config/main_window.h"
#include "config/product.h"

namespace pelora::config {

ShellConfig assemble_configuration() {
  ShellConfig config;
  // Set here, so build_startup_context can dereference product_name without a check.
  config.product_name = std::string(product_name);
  config.version = std::string(product_version);
  config.identifier = std::string(application_identifier);

  config.app.security = SecurityPolicy{};
  config.app.window_list.push_back(main_window_spec());
  config.app.tray_icon = false;
  config.app.expose_api_object = true;

  config.build.frontend_directory = std::filesystem::path("../dist");

  config.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                            "icons/icon.ico"};
  return config;
}

}  // namespace pelora::config
