// Tests set environment variables (PATH, HOME, the XDG folders) for the code
// they drive. Each test gets the environment the process started with, so
// that what one test set cannot decide what the next one finds when a whole
// test binary runs in one process. Variables are set and removed one by one
// rather than the whole environment replaced: threads that earlier tests
// left running may be reading it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <memory>
#include <string>

extern char** environ;

namespace {

std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return variables;
}

class EnvironmentPerTest final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    at_start_ = current_environment();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    const auto now = current_environment();
    for (const auto& [name, value] : now) {
      if (!at_start_.contains(name)) ::unsetenv(name.c_str());
    }
    for (const auto& [name, value] : at_start_) {
      const auto found = now.find(name);
      if (found == now.end() || found->second != value) {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
  }

 private:
  std::map<std::string, std::string> at_start_;
};

// GoogleTest takes ownership of the listeners it is given.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(
      std::make_unique<EnvironmentPerTest>().release());
  return true;
}();

}  // namespace
