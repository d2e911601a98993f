#include "commands/biopago/find_biopago_program.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "commands/biopago/biopago_places.h"
#include "platform/path_text.h"
#include "platform/text/text_case.h"

namespace pelora::commands {
namespace {

namespace fs = std::filesystem;

// Shortcut names write the word in many ways: "Bio Pago", "bio-pago".
std::string without_separators(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' && c != '-' && c != '_') kept.push_back(c);
  }
  return kept;
}

std::string_view extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Links are followed, so a link to a folder is searched as one; what cannot
// be looked at is treated as a file and judged by its name alone.
bool is_folder(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::is_directory(status);
}

}  // namespace

bool is_biopago_program_name(std::string_view name) {
  const std::string lowered = platform::lower_case_text(name);
  if (without_separators(lowered).find("biopago") == std::string::npos) return false;
  const std::string_view extension = extension_of(lowered);
  if (extension.empty()) return false;
  const auto extensions = biopago_program_extensions();
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

std::optional<fs::path> find_biopago_program(const fs::path& folder, unsigned depth,
                                             const BiopagoCandidateCheck& may_start) {
  std::vector<fs::path> folders;
  std::error_code error;
  // A listing that fails part-way ends there; what was listed still counts.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path& path = entry->path();
    if (is_folder(path)) {
      folders.push_back(path);
    } else if (is_biopago_program_name(platform::path_text(path.filename())) &&
               (!may_start || may_start(path))) {
      return path;
    }
  }
  if (depth >= biopago_max_depth) return std::nullopt;
  for (const fs::path& sub_folder : folders) {
    if (auto found = find_biopago_program(sub_folder, depth + 1, may_start)) return found;
  }
  return std::nullopt;
}

}  // namespace pelora::commands
