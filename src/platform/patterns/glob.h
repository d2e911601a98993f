#pragma once
// Glob patterns for window and web-view labels: '*' any run of characters,
// '?' one character, "[...]" one character of a set ("[!...]" not in it,
// "a-z" ranges), '\' makes the next character literal. Matching is
// case-sensitive and counts Unicode characters, not bytes.

#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/result.h"

namespace pelora::platform {

class GlobPattern {
 public:
  // Fails with a description for an unclosed set, a reversed range, a
  // dangling '\' or text that is not UTF-8.
  static Result<GlobPattern> compile(std::string_view text);

  const std::string& text() const { return text_; }
  bool matches(std::string_view subject) const;

  struct Range {
    char32_t first;
    char32_t last;
  };
  struct Token {
    enum class Kind { literal, any_one, any_run, set };
    Kind kind = Kind::literal;
    char32_t literal = 0;
    bool negated = false;
    std::vector<Range> ranges;
  };

 private:
  GlobPattern(std::string text, std::vector<Token> tokens)
      : text_(std::move(text)), tokens_(std::move(tokens)) {}

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace pelora::platform
