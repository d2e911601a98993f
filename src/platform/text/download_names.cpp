/*
 * Turns a page's suggested name into a plain file name and finds the first numbered form of it
 * that a caller-supplied claim accepts. claim_free_name asks for numbered_file_name forms 0, 1,
 * 2... in order and stops at the first claim that succeeds or fails with an error.
 */
#include "platform/text/download_names.h"

namespace pelora::platform {

std::string plain_file_name(std::string_view suggested) {
  std::string name(suggested);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string numbered_file_name(std::string_view name, unsigned number) {
  if (number == 0) return std::string(name);
  const std::size_t dot = name.rfind('.');
  // A dot at index 0 starts no extension, so ".bashrc" with 1 gives ".bashrc (1)"; "a.tar.gz" with
  // 1 gives "a.tar (1).gz".
  const std::size_t stem_end = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
  return std::string(name.substr(0, stem_end)) + " (" + std::to_string(number) + ")" +
         std::string(name.substr(stem_end));
}

Result<std::string> claim_free_name(std::string_view name, const ClaimName& claim,
                                    unsigned most_tries) {
  // Try 0 is the bare name, so with most_tries 0 no claim runs and the error comes at once.
  for (unsigned number = 0; number < most_tries; ++number) {
    std::string candidate = numbered_file_name(name, number);
    auto claimed = claim(candidate);
    if (!claimed) return std::move(claimed).take_error();
    if (*claimed) return candidate;
  }
  return make_error("no free name for " + std::string(name));
}

}  // namespace pelora::platform
