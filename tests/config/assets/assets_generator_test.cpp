// The build-time generator: run on frontend folders made here, its output is
// read back and looked up exactly as the program does.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "assets_test_files.h"
#include "config/assets/brotli_decode.h"
#include "config/assets/embedded_asset_table.h"

namespace pelora::config {
namespace {

namespace fs = std::filesystem;
using testing::as_text;
using testing::read_bytes;
using testing::source_file;

// The generator binary under the build directory; each test runs it as a separate process.
const fs::path kGenerator = fs::path(PELORA_BINARY_DIR) / "tools" / "asset_table_gen";

// A unique folder under the system temp directory, made from the XXXXXX template and removed with
// everything in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string name = (fs::temp_directory_path() / "pelora-assets-XXXXXX").string();
    // mkdtemp rewrites the Xs in the buffer in place, so the name is passed as writable data; if
    // it fails, path_ stays empty.
    if (mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TemporaryFolder() {
    // Removal errors are swallowed, because a destructor must not throw.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Makes any missing parent folders first, so nested paths such as "/sub/deeper/app.js" can be
// written; binary mode keeps the bytes unchanged.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct RunResult {
  // Stays -1 when the process did not exit normally.
  int exit_code = -1;
  std::string errors;
};

// Runs the generator through the shell with each argument in single quotes, and sends its stderr
// to a file named after the output plus ".stderr", which is read back as errors.
RunResult run_generator(const fs::path& dist, const fs::path& output,
                        const std::vector<std::string>& extra = {}) {
  const fs::path errors = output.string() + ".stderr";
  std::string command = "'" + kGenerator.string() + "' --dist '" + dist.string() + "' --output '" +
                        output.string() + "'";
  for (const auto& arg : extra) command += " '" + arg + "'";
  command += " 2>'" + errors.string() + "'";
  const int status = std::system(command.c_str());
  // WEXITSTATUS only means something after a normal exit, which WIFEXITED checks; a run ended by a
  // signal gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, as_text(read_bytes(errors))};
}

// The table a generated source describes, owning the data its views refer to
// (so it stays where it was built).
struct ParsedTable {
  // Parses the whole file in the constructor; copying is deleted because entries view the paths
  // and streams held in this same object.
  explicit ParsedTable(const fs::path& source);
  ParsedTable(const ParsedTable&) = delete;
  ParsedTable& operator=(const ParsedTable&) = delete;

  std::uint64_t hash_key = 0;
  std::vector<Displacement> displacements;
  std::vector<std::string> paths;
  std::vector<std::vector<std::uint8_t>> streams;
  // Filled last, after paths and streams are complete, so no later push_back can move the strings
  // and bytes these entries view.
  std::vector<AssetEntry> entries;

  EmbeddedAssetTable table() const {
    return EmbeddedAssetTable(AssetTableData{AssetMap{hash_key, displacements, entries}, {}, {}});
  }
};

// Undoes the generator's octal escapes.
std::string unescape(const std::string& literal) {
  std::string text;
  for (std::size_t i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\') {
      text += static_cast<char>(std::stoi(literal.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += literal[i];
    }
  }
  return text;
}

ParsedTable::ParsedTable(const fs::path& source) {
  const std::string text = as_text(read_bytes(source));
  ParsedTable& parsed = *this;
  std::smatch match;
  // The key is 16 lowercase hex digits on the line that declares it; if there is no such line,
  // hash_key stays 0.
  if (std::regex_search(text, match, std::regex("kHashKey = 0x([0-9a-f]{16})ULL;"))) {
    parsed.hash_key = std::stoull(match[1], nullptr, 16);
  }
  // The stream arrays are far too long for std::regex, whose matcher recurses
  // once per character; scan them by hand.
  std::map<int, std::vector<std::uint8_t>> streams;
  const std::string marker = "kStream";
  for (std::size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + marker.size())) {
    std::size_t pos = at + marker.size();
    std::size_t digits = 0;
    while (pos + digits < text.size() &&
           std::isdigit(static_cast<unsigned char>(text[pos + digits])))
      ++digits;
    // Only "kStream<digits>[] = {" starts an array, which skips the names in entry rows; the digit
    // run is the stream's index.
    if (digits == 0 || text.compare(pos + digits, 6, "[] = {") != 0) continue;
    const int index = std::stoi(text.substr(pos, digits));
    // Points at the opening brace, the sixth character of "[] = {".
    const std::size_t open = pos + digits + 5;
    // The first closing brace ends the array, so each "0x" between the two braces is one byte.
    const std::size_t close = text.find('}', open);
    std::vector<std::uint8_t>& bytes = streams[index];
    for (std::size_t hex = text.find("0x", open); hex != std::string::npos && hex < close;
         hex = text.find("0x", hex + 2)) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(hex + 2, 2), nullptr, 16)));
    }
  }
  // Every "{N u, M u}" pair in the file becomes a displacement, in file order.
  const std::regex pair_pattern(R"(\{(\d+)u, (\d+)u\})");
  for (std::sregex_iterator it(text.begin(), text.end(), pair_pattern), end; it != end; ++it) {
    parsed.displacements.push_back({static_cast<std::uint32_t>(std::stoul((*it)[1])),
                                    static_cast<std::uint32_t>(std::stoul((*it)[2]))});
  }
  // Each entry row pairs a quoted, escaped path with a stream name; rows are kept in the order
  // they appear in the file.
  const std::regex entry_pattern(R"re(\{"([^"]*)", kStream(\d+)\})re");
  for (std::sregex_iterator it(text.begin(), text.end(), entry_pattern), end; it != end; ++it) {
    parsed.paths.push_back(unescape((*it)[1]));
    // Copies the stream by its index; an index with no array gets an empty stream, because map
    // operator[] inserts one.
    parsed.streams.push_back(streams[std::stoi((*it)[2])]);
  }
  // Built only after every push to paths and streams, since a push_back can reallocate and move
  // what earlier views pointed at.
  for (std::size_t i = 0; i < parsed.paths.size(); ++i) {
    parsed.entries.push_back({parsed.paths[i], parsed.streams[i]});
  }
}

// The shipped folder must give the fixed key, a single zero pair, the page and logo in that order,
// and the page intact.
TEST(AssetTableGenerator, LaysOutTheShippedFolderWithTheFixedKey) {
  TemporaryFolder work;
  const fs::path output = work.path() / "table.cpp";
  const RunResult run = run_generator(fs::path(PELORA_SOURCE_DIR) / "dist", output);
  ASSERT_EQ(run.exit_code, 0) << run.errors;

  const ParsedTable parsed(output);
  EXPECT_EQ(parsed.hash_key, 0xe207de9eb6020399ULL);
  ASSERT_EQ(parsed.displacements.size(), 1u);
  EXPECT_EQ(parsed.displacements[0].d1, 0u);
  EXPECT_EQ(parsed.displacements[0].d2, 0u);
  EXPECT_EQ(parsed.paths, (std::vector<std::string>{"/index.html", "/logo.png"}));
  EXPECT_EQ(parsed.table().get_asset("/index.html"), source_file("dist/index.html"));
}

TEST(AssetTableGenerator, FindsASlotForEveryFileOfABiggerFolder) {
  TemporaryFolder work;
  const fs::path dist = work.path() / "dist";
  // Names that test the generator: names differing only in case, nested folders, a space,
  // non-ASCII UTF-8, a quote and a backslash that need escapes, and an empty file.
  std::map<std::string, std::string> files = {
      {"/index.html", "<p>home</p>"},
      {"/logo.png", "not really a png"},
      {"/Logo.png", "other letter case"},
      {"/sub/deeper/app.js", "console.log(1)"},
      {"/sub/Mixed Case.CSS", "p{}"},
      {"/\xC3\xB1"
       "and\xC3\xBA.txt",
       "non-ASCII name"},
      {"/quote\"and\\slash.txt", "awkward characters"},
      {"/empty.txt", ""},
  };
  // Twenty more pages with 0 to 19 'x' characters bring the folder to 28 files.
  for (int i = 0; i < 20; ++i) files["/page" + std::to_string(i) + ".html"] = std::string(i, 'x');
  // Joined as strings because each path starts with '/'; operator/ with an absolute path would
  // discard dist.
  for (const auto& [path, content] : files) write_file(dist.string() + path, content);

  const fs::path output = work.path() / "table.cpp";
  const RunResult run = run_generator(dist, output);
  ASSERT_EQ(run.exit_code, 0) << run.errors;

  const ParsedTable parsed(output);
  ASSERT_EQ(parsed.paths.size(), files.size());
  ASSERT_FALSE(parsed.displacements.empty());
  const EmbeddedAssetTable table = parsed.table();
  // Every file must be found and must come back byte for byte.
  for (const auto& [path, content] : files) {
    const auto found = table.get_asset(path);
    ASSERT_TRUE(found.has_value()) << path;
    EXPECT_EQ(as_text(*found), content) << path;
  }
}

// The replacement only touches .html files: notes.txt holds the same text and must come out
// unchanged, and so must the logo.
TEST(AssetTableGenerator, SubstitutesTextInHtmlFilesOnly) {
  TemporaryFolder work;
  const fs::path dist = work.path() / "dist";
  fs::create_directories(dist);
  fs::copy(fs::path(PELORA_SOURCE_DIR) / "dist", dist);
  write_file(dist / "notes.txt", "https://peloracloud.com stays");

  const fs::path output = work.path() / "table.cpp";
  const RunResult run = run_generator(
      dist, output, {"--html-replace", "https://peloracloud.com", "https://pelora.localhost"});
  ASSERT_EQ(run.exit_code, 0) << run.errors;

  const ParsedTable parsed(output);
  const EmbeddedAssetTable table = parsed.table();
  std::string expected = as_text(source_file("dist/index.html"));
  const std::string from = "https://peloracloud.com";
  // The expected page is the source with the first occurrence of the text replaced.
  expected.replace(expected.find(from), from.size(), "https://pelora.localhost");
  EXPECT_EQ(as_text(table.get_asset("/index.html").value_or(std::vector<std::uint8_t>{})),
            expected);
  EXPECT_EQ(table.get_asset("/logo.png"), source_file("dist/logo.png"));
  EXPECT_EQ(as_text(table.get_asset("/notes.txt").value_or(std::vector<std::uint8_t>{})),
            "https://peloracloud.com stays");
}

// A replacement whose text appears in no .html file is an error: a nonzero exit, a message on
// stderr, and no output file left behind.
TEST(AssetTableGenerator, FailsWhenASubstitutionMatchesNothing) {
  TemporaryFolder work;
  const fs::path output = work.path() / "table.cpp";
  const RunResult run = run_generator(fs::path(PELORA_SOURCE_DIR) / "dist", output,
                                      {"--html-replace", "https://nowhere.example", "x"});
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.errors.find("'https://nowhere.example' occurs in no .html file"), std::string::npos)
      << run.errors;
  EXPECT_FALSE(fs::exists(output));
}

// The harness's variant, as the build generated it.
TEST(AssetTableGenerator, TestHarnessBuildOpensTheLoopbackHost) {
  const fs::path generated =
      fs::path(PELORA_BINARY_DIR) / "generated" / "e2e" / "embedded_assets_data.cpp";
  // Skips instead of failing when the build did not produce this file.
  if (!fs::exists(generated)) GTEST_SKIP() << "configured without PELORA_E2E";
  const ParsedTable parsed(generated);
  const EmbeddedAssetTable table = parsed.table();
  const std::string page =
      as_text(table.get_asset("/index.html").value_or(std::vector<std::uint8_t>{}));
  // The redirect must target the localhost origin, and no trace of the public host may remain.
  EXPECT_NE(page.find("location.replace(\"https://pelora.localhost/app\");"), std::string::npos);
  EXPECT_EQ(page.find("peloracloud.com"), std::string::npos);
}

}  // namespace
}  // namespace pelora::config
