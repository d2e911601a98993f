#pragma once
// Everything the framework needs from the shell to start, built once per
// process from data compiled into the program.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "config/access_authority.h"
#include "config/default_window_icon.h"
#include "config/assets/embedded_asset_table.h"
#include "config/package_identity.h"
#include "config/shell_config.h"
#include "platform/framework/app.h"
#include "platform/framework/assets.h"
#include "platform/framework/result.h"

namespace pelora::config {

// The framework's script that creates the page API object; static text of
// the program, referred to, not copied.
struct PageApiScript {
  std::string_view source;
};

struct StartupContext {
  ShellConfig config;
  PackageIdentity package;
  std::optional<std::vector<std::uint8_t>> app_image;
  std::optional<DefaultWindowIcon> default_window_icon;
  AccessAuthority authority;
  std::shared_ptr<const platform::AssetProvider> assets;
  std::optional<std::vector<PageApiScript>> page_api_scripts;
};

// Fails, with no partial context, when the version text, a label pattern or
// an origin pattern does not parse; the text is the parser's description.
platform::Result<StartupContext> build_startup_context(EmbeddedAssetTable&& assets);

}  // namespace pelora::config
