/*
 * Turns pattern text into a vector of tokens that always ends in one end token whose index is the
 * input length. Tokenizer scans left to right and tests each character once: '*', '+', '?', '{'
 * and '}' become one-character tokens, and '\' takes the character after it. ':' reads a name, '('
 * reads a whole regexp group, and anything else becomes a character token. On a malformed name or
 * group, strict mode records the first failure and stops the scan, while lenient mode makes the
 * character at the failure an invalid_character token and goes on.
 */
#include "platform/patterns/url_pattern_tokens.h"

#include <optional>

namespace pelora::platform::url_pattern_detail {

// A name starts with a letter, '_' or '$', and digits may follow, so ":1a" is not a name.
bool is_name_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (alpha || c == '_' || c == '$') return true;
  return !first && c >= '0' && c <= '9';
}

namespace {

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : in_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    while (pos_ < in_.size() && !failure_) {
      const char c = in_[pos_];
      switch (c) {
        case '*':
          single(TokenType::asterisk);
          break;
        case '+':
        case '?':
          single(TokenType::other_modifier);
          break;
        case '{':
          single(TokenType::open);
          break;
        case '}':
          single(TokenType::close);
          break;
        case '\\':
          escaped();
          break;
        case ':':
          name();
          break;
        case '(':
          regexp();
          break;
        default:
          single(TokenType::character);
          break;
      }
    }
    if (failure_) return std::move(*failure_);
    tokens_.push_back({TokenType::end, in_.size(), ""});
    return std::move(tokens_);
  }

 private:
  void single(TokenType type) {
    tokens_.push_back({type, pos_, std::string(1, in_[pos_])});
    ++pos_;
  }

  // In lenient mode pos_ still points at the '\', ':' or '(' that began the failed token. Only
  // that character becomes invalid_character, and scanning resumes right after it.
  void error(std::string what) {
    if (policy_ == TokenizePolicy::strict) {
      failure_ = make_error(std::move(what) + " at position " + std::to_string(pos_));
      return;
    }
    single(TokenType::invalid_character);
  }

  void escaped() {
    if (pos_ + 1 == in_.size()) return error("'\\' at the end escapes nothing");
    tokens_.push_back({TokenType::escaped_character, pos_, std::string(1, in_[pos_ + 1])});
    pos_ += 2;
  }

  void name() {
    size_t end = pos_ + 1;
    while (end < in_.size() && is_name_char(in_[end], end == pos_ + 1)) ++end;
    if (end == pos_ + 1) return error("':' is not followed by a group name");
    tokens_.push_back({TokenType::name, pos_, std::string(in_.substr(pos_ + 1, end - pos_ - 1))});
    pos_ = end;
  }

  // Scans to the ')' that balances the opening '(' and counts depth; '\' skips the character after
  // it. A nested '(' is allowed only when '?' follows it, so "(a(?:b))" gives the value "a(?:b)".
  // Non-ASCII text, a leading '?', an unclosed group and an empty group all fail.
  void regexp() {
    const size_t start = pos_ + 1;
    size_t at = start;
    int depth = 1;
    while (at < in_.size()) {
      const char c = in_[at];
      if (static_cast<unsigned char>(c) >= 0x80) return error("non-ASCII character in a group");
      if (at == start && c == '?') return error("group starts with '?'");
      if (c == '\\') {
        if (at + 1 == in_.size()) return error("'\\' at the end of a group");
        at += 2;
        continue;
      }
      if (c == ')') {
        if (--depth == 0) {
          ++at;
          break;
        }
      } else if (c == '(') {
        ++depth;
        if (at + 1 == in_.size() || in_[at + 1] != '?') {
          return error("capturing groups are not allowed inside a group");
        }
      }
      ++at;
    }
    if (depth != 0) return error("unbalanced '('");
    // `at` is one past the closing ')', so subtracting 1 leaves that ')' out of the value.
    const size_t length = at - start - 1;
    if (length == 0) return error("empty group '()'");
    tokens_.push_back({TokenType::regexp, pos_, std::string(in_.substr(start, length))});
    pos_ = at;
  }

  std::string_view in_;
  TokenizePolicy policy_;
  size_t pos_ = 0;
  std::vector<Token> tokens_;
  std::optional<Error> failure_;
};

}  // namespace

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace pelora::platform::url_pattern_detail
