#pragma once
// Where the engine's downloads go. Left to itself the engine saves whatever a
// page downloads, unasked, under the name the page suggests, and when a file
// of that name exists the download fails and takes the file with it. Every
// download of the context instead lands in the user's download folder under a
// name that no file had, nor the engine's work files of that name: the name
// is taken by creating the file, and the engine writes into that file, so
// nothing that was there is ever replaced, truncated or deleted.

#include <webkit2/webkit2.h>

#include <memory>
#include <set>
#include <string>

namespace pelora::platform::gtk {

class DownloadGuard {
 public:
  explicit DownloadGuard(WebKitWebContext* context);
  ~DownloadGuard();
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;

  // The names of the downloads in progress, their files and the engine's
  // work files alike. They count as taken even while the engine moves a file
  // into place.
  using NamesInUse = std::set<std::string>;

 private:
  WebKitWebContext* context_;
  gulong started_handler_ = 0;
  std::shared_ptr<NamesInUse> in_use_;
};

}  // namespace pelora::platform::gtk
