/*
 * Holds the presence record that handles share; end clears its pointer under the exclusive lock,
 * waiting out every shared use.
 */
#include "platform/framework/app_handle.h"

#include <mutex>

namespace pelora::platform {

AppLifetime::AppLifetime(App& app) : presence_(std::make_shared<detail::AppPresence>()) {
  presence_->app = &app;
}

AppLifetime::~AppLifetime() { end(); }

void AppLifetime::end() {
  std::unique_lock lock(presence_->mutex);
  presence_->app = nullptr;
}

}  // namespace pelora::platform
