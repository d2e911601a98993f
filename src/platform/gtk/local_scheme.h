#pragma once
// The local asset origin: app://localhost/, served from the AssetProvider.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/framework/assets.h"

namespace pelora::platform::gtk {

inline constexpr char kLocalScheme[] = "app";
inline constexpr char kLocalOrigin[] = "app://localhost";

// Registers the scheme on `context` (secure and CORS-enabled) with a handler
// that answers every request from `assets`.
void register_local_scheme(WebKitWebContext* context, std::shared_ptr<const AssetProvider> assets);

// Whether `url` is an address on the local asset scheme.
bool is_local_url(std::string_view url);

// A window's start address: absolute URLs (anything with a scheme) stay as
// they are; anything else is a path on the local origin.
std::string resolve_start_url(std::string_view url);

}  // namespace pelora::platform::gtk
