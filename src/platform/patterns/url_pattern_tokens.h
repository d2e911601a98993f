#pragma once
// The tokenizer shared by the two parsers of URL patterns: the constructor
// string splitter and the per-component pattern parser.

#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/result.h"

namespace pelora::platform::url_pattern_detail {

enum class TokenType {
  open,               // {
  close,              // }
  regexp,             // (...)
  name,               // :name
  character,          // any other character
  escaped_character,  // \x
  other_modifier,     // ? or +
  asterisk,           // *
  end,
  invalid_character,  // only when tokenizing leniently
};

struct Token {
  TokenType type = TokenType::end;
  size_t index = 0;   // where the token starts in the input
  std::string value;  // the character, the name or the group's contents
};

// Strict tokenizing fails on a malformed group or name; lenient tokenizing
// turns the offending character into an invalid_character token instead.
enum class TokenizePolicy { strict, lenient };

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

bool is_name_char(char c, bool first);

}  // namespace pelora::platform::url_pattern_detail
