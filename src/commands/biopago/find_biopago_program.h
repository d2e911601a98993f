#pragma once
// The search for the Biopago program in one folder tree.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace pelora::commands {

// The deepest folder level whose files are looked at; a search root is 0.
inline constexpr unsigned biopago_max_depth = 3;

// Whether a file of this name is the Biopago program: the name, lower-cased
// (Unicode) and without spaces, hyphens and underscores, contains "biopago",
// and its extension (after the last dot, unless that dot begins the name) is
// one of biopago_program_extensions(). `name` is the name as text (UTF-8;
// U+FFFD for what the system's form could not give as Unicode).
bool is_biopago_program_name(std::string_view name);

// Whether a file whose name matches may be started from where it was found;
// one that may not is passed over as if it were not there.
using BiopagoCandidateCheck = std::function<bool(const std::filesystem::path& file)>;

// The first matching file in `folder` or below it, `depth` being the folder's
// level: a folder's files before its sub-folders, sub-folders depth first in
// the order the system lists them, links to folders followed (the depth limit
// ends any loop). Nothing is found where nothing can be listed; an entry whose
// kind cannot be read counts as a file. The path is `folder` joined with what
// was listed, links left as they are. Without a check every match counts.
std::optional<std::filesystem::path> find_biopago_program(
    const std::filesystem::path& folder, unsigned depth,
    const BiopagoCandidateCheck& may_start = {});

}  // namespace pelora::commands
