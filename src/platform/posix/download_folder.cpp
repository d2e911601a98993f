/*
 * Picks the download folder from GLib's desktop settings, using "Downloads" under the home folder
 * when no folder is configured or the configured one is the home folder itself.
 */
#include "platform/posix/download_folder.h"

#include <glib.h>

#include <memory>

namespace pelora::platform {
namespace {

using GText = std::unique_ptr<char, decltype(&g_free)>;

// Compares canonical forms, so "/home/u/" and "/home/u/." count as one folder.
bool same_folder(const char* a, const char* b) {
  const GText first(g_canonicalize_filename(a, nullptr), &g_free);
  const GText second(g_canonicalize_filename(b, nullptr), &g_free);
  return g_strcmp0(first.get(), second.get()) == 0;
}

}  // namespace

std::string download_folder() {
  const char* home = g_get_home_dir();
  const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (configured && !same_folder(configured, home)) return configured;
  const GText fallback(g_build_filename(home, "Downloads", nullptr), &g_free);
  return fallback.get();
}

}  // namespace pelora::platform
