#pragma once
// Which of the files that a Biopago search finds may be started.

#include <filesystem>
#include <vector>

#include "commands/biopago/biopago_places.h"
#include "commands/biopago/find_biopago_program.h"

namespace pelora::commands {

class BiopagoCandidates {
 public:
  // `download_folders` as biopago_download_folders gives them.
  explicit BiopagoCandidates(const std::vector<std::filesystem::path>& download_folders);

  // The check for files found below `root`: never one that really lies in a
  // download folder (links resolved, whichever way the search came), nor one
  // whose place cannot be told; and where the root does not trust launchers,
  // only one that biopago_launcher_is_trusted allows.
  BiopagoCandidateCheck check_for(const BiopagoSearchRoot& root) const;

 private:
  std::vector<std::filesystem::path> download_folders_;  // links resolved
};

}  // namespace pelora::commands
