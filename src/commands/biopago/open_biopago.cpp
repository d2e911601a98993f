/*
 * Finds the Biopago program and opens it: open_biopago runs launch_biopago on the blocking pool
 * and answers with its result, while launch_biopago tries the search roots in order, each with
 * that root's candidate check, and stops at the first find.
 */
#include "commands/biopago/open_biopago.h"

#include <utility>

#include "commands/biopago/biopago_candidates.h"
#include "commands/biopago/biopago_places.h"
#include "commands/biopago/find_biopago_program.h"
#include "platform/desktop_open.h"
#include "platform/path_text.h"

namespace pelora::commands {

platform::Task open_biopago(platform::Invocation invocation) {
  // Nothing of the payload is read, so it is released before the search starts.
  invocation.release_payload();
  auto search = [] { return launch_biopago(); };
  auto answer = co_await platform::run_blocking(search);
  invocation.answer(std::move(answer));
}

platform::CommandResult launch_biopago() {
  const BiopagoCandidates candidates(biopago_download_folders());
  for (const BiopagoSearchRoot& root : biopago_search_roots()) {
    const auto found = find_biopago_program(root.folder, 0, candidates.check_for(root));
    if (!found) continue;
    // A failed start also ends the search: later roots are not tried.
    if (auto started = platform::open_with_desktop(*found); !started) {
      return std::move(started).take_error();
    }
    return platform::Json::string(platform::path_text(*found));
  }
  return platform::make_error(
      "No encontré el programa del Biopago en esta PC. Ábrelo desde el menú Inicio.");
}

}  // namespace pelora::commands
