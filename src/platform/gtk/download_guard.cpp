#include "platform/gtk/download_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <array>
#include <optional>

#include "platform/text/download_names.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/posix/download_folder.h"
#include "platform/posix/unique_fd.h"

namespace pelora::platform::gtk {
namespace {

// The file a download was given, as the guard created it.
struct ClaimedFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

struct DownloadState {
  std::shared_ptr<DownloadGuard::NamesInUse> in_use;
  std::optional<ClaimedFile> file;
};

void delete_download_state(gpointer data) {
  std::unique_ptr<DownloadState>(static_cast<DownloadState*>(data));
}

// Creates the file only if no file, link or other entry has the name, so an
// existing one is never opened, let alone truncated.
Result<bool> create_new_file(const std::string& path, std::optional<ClaimedFile>& claimed) {
  const posix::UniqueFd fd(g_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) {
    if (errno == EEXIST) return false;
    return make_error(g_strerror(errno));
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) return make_error(g_strerror(errno));
  claimed = ClaimedFile{path, info.st_dev, info.st_ino};
  return true;
}

// The engine writes a download to "<file>.wkdownload" and moves it into place
// at the end; a file already there under that name is kept as
// "<file>.wkdownload~", replacing whatever had that name. Both count as the
// download's own names.
std::array<std::string, 3> names_of_download(const std::string& path) {
  return {path, path + ".wkdownload", path + ".wkdownload~"};
}

// Free for a download: no entry of any kind has one of its names, nor does
// one of the downloads under way.
bool names_are_free(const std::array<std::string, 3>& names,
                    const DownloadGuard::NamesInUse& in_use) {
  for (const std::string& name : names) {
    struct stat info {};
    if (in_use.count(name) != 0 || g_lstat(name.c_str(), &info) == 0 || errno != ENOENT) {
      return false;
    }
  }
  return true;
}

Result<ClaimedFile> claim_destination(const char* suggested,
                                      const DownloadGuard::NamesInUse& in_use) {
  const std::string folder = download_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) return make_error(g_strerror(errno));
  std::optional<ClaimedFile> claimed;
  auto name =
      claim_free_name(plain_file_name(suggested ? suggested : ""),
                      [&](const std::string& candidate) -> Result<bool> {
                        GCharPtr path(g_build_filename(folder.c_str(), candidate.c_str(), nullptr));
                        if (!names_are_free(names_of_download(path.get()), in_use)) return false;
                        return create_new_file(path.get(), claimed);
                      });
  if (!name) return std::move(name).take_error();
  return std::move(*claimed);
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  auto claimed = claim_destination(suggested, *state->in_use);
  if (!claimed) {
    // Nowhere safe to put it: the download does not happen.
    webkit_download_cancel(download);
    return TRUE;
  }
  for (std::string& name : names_of_download(claimed->path)) state->in_use->insert(std::move(name));
  state->file = std::move(*claimed);
  GCharPtr uri(g_filename_to_uri(state->file->path.c_str(), nullptr, nullptr));
  // The file is the one just created for this download: writing over it is
  // the point, and without leave the engine would refuse it as existing.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

// A failed download leaves nothing of its own behind, and never anything
// else: the file goes only while it is still the one the guard created.
void on_failed(WebKitDownload*, GError*, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  if (!state->file) return;
  struct stat info {};
  if (g_lstat(state->file->path.c_str(), &info) == 0 && info.st_dev == state->file->device &&
      info.st_ino == state->file->inode) {
    g_unlink(state->file->path.c_str());
  }
}

void on_finished(WebKitDownload*, gpointer data) {
  auto* state = static_cast<DownloadState*>(data);
  if (!state->file) return;
  for (const std::string& name : names_of_download(state->file->path)) state->in_use->erase(name);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto state = std::make_unique<DownloadState>();
  state->in_use = *static_cast<std::shared_ptr<DownloadGuard::NamesInUse>*>(data);
  DownloadState* raw = state.get();
  g_object_set_data_full(G_OBJECT(download), "platform-download-state", state.release(),
                         delete_download_state);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), raw);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), raw);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), raw);
}

}  // namespace

DownloadGuard::DownloadGuard(WebKitWebContext* context)
    : context_(context), in_use_(std::make_shared<NamesInUse>()) {
  started_handler_ =
      g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), &in_use_);
}

DownloadGuard::~DownloadGuard() { g_signal_handler_disconnect(context_, started_handler_); }

}  // namespace pelora::platform::gtk
