/*
 * Assembles the framework's application context from the start-up context, which it consumes:
 * assets, icon and access authority are moved out, while identity texts and the window list are
 * copied. The built-in commands are made once here, and their page_gone handler travels with them
 * into the context.
 */
#include "config/app_context.h"

#include "config/installer_kind_marker.h"
#include "platform/framework/builtin_commands.h"

namespace pelora::config {

platform::AppContext make_app_context(StartupContext context) {
  platform::AppContext app;
  app.identifier = context.config.identifier;
  // An absent product name or version becomes an empty string.
  app.product_name = context.config.product_name.value_or("");
  app.version = context.config.version.value_or("");
  app.windows = context.config.app.window_list;
  app.assets = std::move(context.assets);
  if (context.page_api_scripts) {
    for (const PageApiScript& script : *context.page_api_scripts) {
      app.page_api_scripts.emplace_back(script.source);
    }
  }
  auto builtins = platform::make_builtin_commands(platform::ApplicationInfo{
      .name = context.package.name,
      .version = platform::to_string(context.package.version),
      .identifier = context.config.identifier,
      .installer_kind_marker = installer_kind_marker(),
  });
  app.builtin_commands = std::move(builtins.commands);
  app.page_gone = std::move(builtins.page_gone);
  // The authority is moved into a shared const object, which make_access_check receives.
  app.access_check =
      make_access_check(std::make_shared<const AccessAuthority>(std::move(context.authority)));
  app.default_window_icon = std::move(context.default_window_icon);
  return app;
}

}  // namespace pelora::config
