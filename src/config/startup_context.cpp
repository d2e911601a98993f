/*
 * Builds the start-up context from the assembled configuration, the given asset table and the
 * compiled permission manifests. The steps run in a fixed order, and a failing package identity or
 * access authority returns its error at once, dropping everything made before it. The page API
 * script is added only when the configuration exposes the API object.
 */
#include "config/startup_context.h"

#include "config/product.h"
#include "platform/framework/page_api_script.h"

namespace pelora::config {

platform::Result<StartupContext> build_startup_context(EmbeddedAssetTable&& assets) {
  ShellConfig config = assemble_configuration();

  std::shared_ptr<const platform::AssetProvider> asset_provider =
      std::make_shared<const EmbeddedAssetTable>(std::move(assets));

  std::optional<DefaultWindowIcon> default_window_icon = load_default_window_icon();

  // The version passed here is the product constant, the same one assemble_configuration copies
  // into config.version.
  auto package = build_package_identity(*config.product_name, product_version);
  if (!package) return std::move(package).take_error();

  PermissionManifestTable manifests = build_permission_manifests();

  auto authority = build_access_authority(std::move(manifests));
  if (!authority) return std::move(authority).take_error();

  // Left empty, not an empty list, when the page API object is not exposed.
  std::optional<std::vector<PageApiScript>> page_api_scripts;
  if (config.app.expose_api_object) {
    // Built once: the context only refers to the script's text.
    static const std::string script = platform::page_api_script(page_api_global);
    page_api_scripts.emplace().push_back(PageApiScript{script});
  }

  return StartupContext{
      .config = std::move(config),
      .package = std::move(*package),
      .app_image = std::nullopt,
      .default_window_icon = std::move(default_window_icon),
      .authority = std::move(*authority),
      .assets = std::move(asset_provider),
      .page_api_scripts = std::move(page_api_scripts),
  };
}

}  // namespace pelora::config
