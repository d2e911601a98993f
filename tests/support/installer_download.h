#pragma once
// What the installer download's tests on Linux (libcurl) and on Windows
// (WinHTTP, under Wine) expect alike of tests/support/https_test_server.py:
// the texts of its failures, the bytes the server sends, and the cases where
// both clients must answer the same. `download` is the fixture's: a server
// path in, the download's result out, with the file saved at `target`.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pelora::testing_support {

inline const std::string kNotDownloaded = "No se pudo descargar la actualización: ";
inline const std::string kNotSaved = "No se pudo guardar la actualización: ";
inline const std::string kCut = "La descarga se cortó: ";
inline const std::string kIncomplete = "La descarga llegó incompleta. Intenta de nuevo.";
inline const std::string kUnsigned = "El instalador no tiene una firma válida de Pelora Cloud: ";

// The server's body: byte i is (7 i + i / 1000) mod 256.
inline std::string pattern(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((7 * i + i / 1000) & 255);
  return bytes;
}

inline std::string content_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whole or short, plain or compressed: the file holds the decoded bytes, and
// only a whole body passes.
template <typename Download>
void expect_saved_and_judged_by_size(Download download, const std::filesystem::path& target) {
  struct Row {
    std::string path;
    std::size_t decoded_size;
    bool passes;
  };
  const Row rows[] = {
      {"/bytes/500000", 500000, true},
      {"/bytes/499999", 499999, false},
      {"/bytes/0", 0, false},
      {"/bytes/1048576", 1048576, true},
      // Decoded only for exactly "gzip" and "x-gzip"; fewer bytes travel.
      {"/gzip/500000?coding=gzip", 500000, true},
      {"/gzip/500000?coding=x-gzip", 500000, true},
      {"/gzip/499999?coding=gzip", 499999, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto saved = download(row.path);
    if (row.passes) {
      ASSERT_TRUE(saved.ok()) << saved.error();
      EXPECT_EQ(saved->path(), target);
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), kIncomplete);
    }
    // Short or not, the file stays, holding the decoded bytes.
    const std::string content = content_of(target);
    EXPECT_EQ(content.size(), row.decoded_size);
    EXPECT_TRUE(content == pattern(row.decoded_size)) << "the file differs from what was sent";
  }
}

// A status of 400 or more fails, naming the last address asked and, after
// redirects, the first; an older file at `target` (planted by the caller)
// stays. `url` turns a server path into its address.
template <typename Download, typename Url>
void expect_error_statuses_refused(Download download, Url url,
                                   const std::filesystem::path& target) {
  const std::string last = url("/status/404");
  struct Row {
    std::string path;
    std::string expected;
  };
  const Row rows[] = {
      {"/status/404", kNotDownloaded + last + ": status code 404"},
      {"/redirect/1/status/404", kNotDownloaded + last + ": status code 404 (redirected from " +
                                     url("/redirect/1/status/404") + ")"},
      {"/redirect/2/status/404", kNotDownloaded + last + ": status code 404 (redirected from " +
                                     url("/redirect/2/status/404") + ")"},
      {"/redirect/3/status/404", kNotDownloaded + last + ": status code 404 (redirected from " +
                                     url("/redirect/3/status/404") + ")"},
      {"/status/500", kNotDownloaded + url("/status/500") + ": status code 500"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto saved = download(row.path);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), row.expected);
    EXPECT_EQ(content_of(target), "older installer");
  }
}

}  // namespace pelora::testing_support
