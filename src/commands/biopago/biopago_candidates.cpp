/*
 * Decides which found Biopago files may be started. Download folders are resolved once at
 * construction; each check resolves the found file the same way, refuses it if unresolvable or
 * within a download folder, then needs biopago_launcher_is_trusted where the root distrusts
 * launchers.
 */
#include "commands/biopago/biopago_candidates.h"

#include <optional>
#include <system_error>

namespace pelora::commands {
namespace {

namespace fs = std::filesystem;

// Where a path really leads: links resolved as far as what they name exists,
// the rest taken as written.
std::optional<fs::path> real_place(const fs::path& path) {
  std::error_code error;
  fs::path real = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  // "a/b/" names the folder "a/b".
  if (!real.empty() && !real.has_filename()) real = real.parent_path();
  return real;
}

// Compares whole components, so a folder lies within itself but "/home/u/Downloads2" does not lie
// within "/home/u/Downloads".
bool lies_within(const fs::path& path, const fs::path& folder) {
  auto part = path.begin();
  for (const fs::path& folder_part : folder) {
    if (part == path.end() || *part != folder_part) return false;
    ++part;
  }
  return true;
}

}  // namespace

BiopagoCandidates::BiopagoCandidates(const std::vector<fs::path>& download_folders) {
  for (const fs::path& folder : download_folders) {
    if (folder.empty()) continue;
    const std::optional<fs::path> real = real_place(folder);
    // A folder that cannot be resolved is kept, lexically normalised.
    download_folders_.push_back(real ? *real : folder.lexically_normal());
  }
}

BiopagoCandidateCheck BiopagoCandidates::check_for(const BiopagoSearchRoot& root) const {
  // Captures `this`, so the BiopagoCandidates must outlive the check; without download folders no
  // file is resolved or refused here.
  return [this, trusts_launchers = root.trusts_launchers](const fs::path& file) {
    if (!download_folders_.empty()) {
      const std::optional<fs::path> real = real_place(file);
      if (!real) return false;
      for (const fs::path& folder : download_folders_) {
        if (lies_within(*real, folder)) return false;
      }
    }
    return trusts_launchers || biopago_launcher_is_trusted(file);
  };
}

}  // namespace pelora::commands
