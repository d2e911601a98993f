#pragma once
// A private folder tree under /tmp for one test, removed afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pelora::testing_support {

class TemporaryTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/biopago-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // An empty file at `relative`, with every folder above it.
  std::filesystem::path file(const std::filesystem::path& relative) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path).put('\n');
    return path;
  }
  std::filesystem::path folder(const std::filesystem::path& relative) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path);
    return path;
  }

  // The names in `folder` in the order the system lists them.
  static std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::filesystem::path root_;
};

}  // namespace pelora::testing_support
