// Builds the embedded asset table from the frontend folder: every file becomes
// one Brotli stream, placed in the slot that the run-time lookup computes.
//
//   asset_table_gen --dist DIR --output FILE [--html-replace FROM TO]...
//
// --html-replace substitutes text in every .html file (the test-harness build
// points the splash page at its loopback host); a substitution that matches
// nothing fails the build rather than shipping an unchanged page.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "asset_layout.h"
#include "asset_table_source.h"
#include "config/assets/brotli_decode.h"
#include "config/assets/perfect_hash.h"

namespace fs = std::filesystem;
using pelora::tools::CompressedFile;

namespace {

// used is set by replace_all; load_files checks it once every file has been read.
struct Replacement {
  std::string from;
  std::string to;
  bool used = false;
};

struct Options {
  fs::path dist;
  fs::path output;
  std::vector<Replacement> replacements;
};

// Exiting with 1 makes the build step fail.
[[noreturn]] void fail(const std::string& message) {
  std::cerr << "asset_table_gen: error: " << message << "\n";
  std::exit(1);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The i + 1 < argc test requires a value after the flag; a flag given last falls through to
    // the usage error.
    if (arg == "--dist" && i + 1 < argc) {
      options.dist = argv[++i];
    } else if (arg == "--output" && i + 1 < argc) {
      options.output = argv[++i];
    } else if (arg == "--html-replace" && i + 2 < argc) {
      Replacement replacement{argv[i + 1], argv[i + 2]};
      i += 2;
      // An empty text would be found at the same position on every pass, so the loop in
      // replace_all would never advance.
      if (replacement.from.empty()) fail("--html-replace needs a non-empty text to replace");
      options.replacements.push_back(std::move(replacement));
    } else {
      fail("unexpected argument '" + arg +
           "'; usage: asset_table_gen --dist DIR --output FILE [--html-replace FROM TO]...");
    }
  }
  if (options.dist.empty() || options.output.empty()) fail("--dist and --output are required");
  return options;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  // Stream-buffer iterators copy every byte unchanged, NULs included.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Matches are taken left to right without overlap, and inserted text is never searched again. For
// example, "aa" → "a" turns "aaaa" into "aa".
void replace_all(std::vector<std::uint8_t>& bytes, Replacement& replacement) {
  std::string text(bytes.begin(), bytes.end());
  std::string result;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(replacement.from, start)) != std::string::npos;
       start = at + replacement.from.size()) {
    result.append(text, start, at - start).append(replacement.to);
    replacement.used = true;
  }
  // Copies whatever follows the last match, or the whole text if nothing matched.
  result.append(text, start);
  bytes.assign(result.begin(), result.end());
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& bytes,
                                   const std::string& path) {
  // The buffer starts at the encoder's worst-case size plus some headroom. size goes in as the
  // capacity and comes back as the length actually written.
  std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = stream.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             bytes.size(), bytes.data(), &size, stream.data())) {
    fail("Brotli could not compress " + path);
  }
  stream.resize(size);
  // The stream is decoded with the decoder the program ships, so a stream that program could not
  // read back never reaches the table.
  const auto decoded = pelora::config::brotli_decode(stream);
  if (!decoded || *decoded != bytes) fail("the Brotli stream of " + path + " does not round-trip");
  return stream;
}

// "/" followed by the path below the frontend folder, with "/" between its
// parts and every name exactly as it is spelt on disk.
std::string table_path(const fs::path& relative) {
  std::string path;
  // Iterating a path yields its parts, so "css/app.css" becomes "/css/app.css" whatever the
  // platform's separator is.
  for (const auto& part : relative) path += "/" + part.string();
  return path;
}

std::vector<CompressedFile> load_files(Options& options) {
  std::error_code error;
  std::vector<fs::path> found;
  // The error_code overloads turn a listing failure into a fail() message instead of an exception.
  for (fs::recursive_directory_iterator it(options.dist, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) found.push_back(it->path());
  }
  if (error) fail("cannot list " + options.dist.string() + ": " + error.message());
  // Sorting makes the file order, and with it the layout search, independent of the order the
  // directory is listed in.
  std::sort(found.begin(), found.end());

  std::vector<CompressedFile> files;
  for (const auto& file : found) {
    CompressedFile entry;
    entry.path = table_path(fs::relative(file, options.dist));
    std::vector<std::uint8_t> bytes = read_file(file);
    // Replacements run in the order given, each on the result of the one before. Only .html paths
    // are touched.
    if (entry.path.ends_with(".html")) {
      for (auto& replacement : options.replacements) replace_all(bytes, replacement);
    }
    entry.original_size = bytes.size();
    entry.stream = compress(bytes, entry.path);
    files.push_back(std::move(entry));
  }
  // This is checked only after every file, because a text only needs to match in one .html file.
  for (const auto& replacement : options.replacements) {
    if (!replacement.used) fail("'" + replacement.from + "' occurs in no .html file");
  }
  return files;
}

void write_atomically(const fs::path& output, const std::string& text) {
  fs::create_directories(output.parent_path());
  // Writing a temporary file and then renaming it means a failed write leaves any earlier output
  // in place instead of a truncated file.
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // A flush that fails sets the stream state, so a full disk is reported here.
    if (!out.flush()) fail("cannot write " + temporary.string());
  }
  std::error_code error;
  fs::rename(temporary, output, error);
  if (error) fail("cannot rename " + temporary.string() + ": " + error.message());
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);
  const std::vector<CompressedFile> files = load_files(options);

  std::vector<std::string> paths;
  for (const auto& file : files) paths.push_back(file.path);
  const auto layout = pelora::tools::find_layout(paths);
  if (!layout) {
    fail("found no hash key and displacements that give each of the " +
         std::to_string(paths.size()) + " files of " + options.dist.string() +
         " a slot of its own");
  }
  // Every path is looked up once more exactly as the program will.
  for (std::size_t slot = 0; slot < layout->slot_to_path.size(); ++slot) {
    // slot_to_path maps slots back to indices in paths, which follow the same order as files.
    const std::string& path = paths[layout->slot_to_path[slot]];
    const auto found = pelora::config::slot_for(pelora::config::hash_path(path, layout->hash_key),
                                                layout->displacements, paths.size());
    if (found != slot) fail(path + " does not land in its own slot " + std::to_string(slot));
  }

  write_atomically(options.output, pelora::tools::asset_table_source(files, *layout));
  return 0;
}
