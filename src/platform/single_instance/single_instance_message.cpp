// The hand-over message is the same on every operating system; only its
// transport differs.

#include <cstddef>

#include "platform/single_instance.h"
#include "platform/text/utf8.h"

namespace pelora::platform {
namespace {

// Always yields at least one field: empty text gives one empty field, and a separator at the end
// gives an empty last field, so "a|b|" split on '|' gives "a", "b", "".
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The first field is the working directory and the rest are arguments; front() is safe because
// split never returns an empty vector.
HandOver from_fields(std::vector<std::string> fields) {
  HandOver hand_over;
  hand_over.working_directory = std::move(fields.front());
  hand_over.args.assign(std::make_move_iterator(fields.begin() + 1),
                        std::make_move_iterator(fields.end()));
  return hand_over;
}

}  // namespace

std::string encode_hand_over(std::string_view working_directory,
                             const std::vector<std::string>& args) {
  std::string data = utf8_lossy(working_directory);
  for (const std::string& arg : args) {
    data.push_back('\0');
    data += utf8_lossy(arg);
  }
  return data;
}

std::optional<HandOver> decode_hand_over(std::uint64_t kind, std::string_view data) {
  if (kind == hand_over_kind) return from_fields(split(utf8_lossy(data), '\0'));
  if (kind == legacy_hand_over_kind) {
    // Only the bytes before the first NUL count, so "dir|app|x\0junk" decodes to directory "dir"
    // and arguments "app" and "x".
    return from_fields(split(utf8_lossy(data.substr(0, data.find('\0'))), '|'));
  }
  return std::nullopt;
}

}  // namespace pelora::platform
