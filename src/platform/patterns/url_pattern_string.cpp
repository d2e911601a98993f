// Splitting a constructor string ("https://host/path?query#hash") into its
// component patterns, token by token, the way the URL Pattern standard does.

#include <optional>

#include "platform/patterns/url_pattern.h"
#include "platform/patterns/url_pattern_compile.h"
#include "platform/patterns/url_pattern_tokens.h"

namespace pelora::platform {
namespace {

using url_pattern_detail::Token;
using url_pattern_detail::TokenType;

// The parser's place in the constructor string. Each component state collects the text from
// component_start_ up to the token that ends it. init and authority only look ahead and then
// rewind, and done stops the loop.
enum class State {
  init,
  protocol,
  authority,
  username,
  password,
  hostname,
  port,
  pathname,
  search,
  hash,
  done
};

bool one_of(State s, std::initializer_list<State> states) {
  for (State t : states) {
    if (s == t) return true;
  }
  return false;
}

// init, authority and done have no component, so change_state records no text when leaving them.
std::optional<UrlComponent> component_of(State s) {
  switch (s) {
    case State::protocol:
      return UrlComponent::protocol;
    case State::username:
      return UrlComponent::username;
    case State::password:
      return UrlComponent::password;
    case State::hostname:
      return UrlComponent::hostname;
    case State::port:
      return UrlComponent::port;
    case State::pathname:
      return UrlComponent::pathname;
    case State::search:
      return UrlComponent::search;
    case State::hash:
      return UrlComponent::hash;
    default:
      return std::nullopt;
  }
}

// Walks the tokens with index_ as the current token and increment_ as the step after it. rewind
// and change_state set increment_ to 0, so the token they land on is examined again in the new
// state.
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run() {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      // At the end token, init means no ':' delimiter was found. The whole input is then re-read
      // from its start as a hash, a search or a path, chosen by its first token: "/a?b" becomes
      // pathname "/a" and search "b".
      if (tokens_[index_].type == TokenType::end) {
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Inside "{...}" every token is skipped, so a '/', ':' or '?' there stays part of the
      // current component. The '}' that closes the group falls through to step_state.
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      if (tokens_[index_].type == TokenType::open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (auto step = step_state(); !step) return std::move(step).take_error();
      index_ += increment_;
    }
    if (result_[UrlComponent::hostname] && !result_[UrlComponent::port]) {
      result_[UrlComponent::port] = "";
    }
    return std::move(result_);
  }

 private:
  Result<void> step_state() {
    switch (state_) {
      case State::init:
        // The first ':' delimiter marks the end of a protocol, so the parser rewinds and the
        // protocol state reads the text again from its start.
        if (is_char(index_, ':')) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_char(index_, ':')) {
          // The protocol is compiled here because whether it matches a special scheme decides the
          // branch below and the default pathname "/" in change_state.
          if (auto special = compute_special_scheme(); !special) return special;
          State next = State::pathname;
          size_t skip = 1;
          if (is_char(index_ + 1, '/') && is_char(index_ + 2, '/')) {
            next = State::authority;
            skip = 3;
          } else if (special_scheme_) {
            next = State::authority;
          }
          change_state(next, skip);
        }
        break;
      case State::authority:
        // A '@' shows there is userinfo, so the text is re-read as a username. A '/', '?' or '#'
        // seen first means the text so far was the host.
        if (is_char(index_, '@')) {
          rewind_and_set_state(State::username);
        } else if (is_char(index_, '/') || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_char(index_, ':')) {
          change_state(State::password, 1);
        } else if (is_char(index_, '@')) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_char(index_, '@')) change_state(State::hostname, 1);
        break;
      case State::hostname:
        // The bracket depth keeps a ':' inside "[...]" in the hostname instead of starting the
        // port.
        if (is_char(index_, '[')) {
          ++ipv6_depth_;
        } else if (is_char(index_, ']')) {
          --ipv6_depth_;
        } else if (is_char(index_, ':') && ipv6_depth_ == 0) {
          change_state(State::port, 1);
        } else if (is_char(index_, '/')) {
          // A skip of 0 keeps the '/' as the first character of the pathname text.
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_char(index_, '/')) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    return success();
  }

  // Indices past the end map to the last token, which tokenize makes the end token; this keeps the
  // lookahead at index_ + 2 in range.
  const Token& safe_token(size_t i) const {
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }

  // A character that stands for itself here, not a pattern operator.
  bool is_char(size_t i, char c) const {
    // Counts only single-character character, escaped_character and invalid_character tokens; an
    // asterisk, name, group or modifier never acts as a delimiter.
    const Token& t = safe_token(i);
    if (t.value.size() != 1 || t.value[0] != c) return false;
    return t.type == TokenType::character || t.type == TokenType::escaped_character ||
           t.type == TokenType::invalid_character;
  }

  // A '?' tokenized as other_modifier still counts as the search delimiter unless it follows a
  // name, a regexp group, a '}' or a '*'. So in "/a?q" the '?' starts the search.
  bool is_search_prefix() const {
    if (is_char(index_, '?')) return true;
    if (tokens_[index_].value != "?") return false;
    // A '?' right after a group is that group's modifier.
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return previous != TokenType::name && previous != TokenType::regexp &&
           previous != TokenType::close && previous != TokenType::asterisk;
  }

  bool is_hash_prefix() const { return is_char(index_, '#'); }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }

  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }

  std::string component_text() const {
    const size_t from = safe_token(component_start_).index;
    const size_t to = tokens_[index_].index;
    return std::string(input_.substr(from, to - from));
  }

  void change_state(State next, size_t skip) {
    if (auto c = component_of(state_)) result_[*c] = component_text();
    if (state_ != State::init && next != State::done) {
      using S = State;
      if (one_of(state_, {S::protocol, S::authority, S::username, S::password}) &&
          one_of(next, {S::port, S::pathname, S::search, S::hash}) &&
          !result_[UrlComponent::hostname]) {
        result_[UrlComponent::hostname] = "";
      }
      if (one_of(state_,
                 {S::protocol, S::authority, S::username, S::password, S::hostname, S::port}) &&
          one_of(next, {S::search, S::hash}) && !result_[UrlComponent::pathname]) {
        result_[UrlComponent::pathname] = special_scheme_ ? "/" : "";
      }
      if (one_of(state_, {S::protocol, S::authority, S::username, S::password, S::hostname, S::port,
                          S::pathname}) &&
          next == S::hash && !result_[UrlComponent::search]) {
        result_[UrlComponent::search] = "";
      }
    }
    state_ = next;
    // The new component starts after the skipped delimiter tokens; increment_ 0 keeps run from
    // stepping past its first token.
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  // Compiles the protocol text collected so far; a compile error ends the parse with that error.
  Result<void> compute_special_scheme() {
    auto protocol =
        url_pattern_detail::compile_component(UrlComponent::protocol, component_text(), false);
    if (!protocol) return std::move(protocol).take_error();
    special_scheme_ = url_pattern_detail::matches_special_scheme(*protocol);
    return success();
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  size_t index_ = 0;
  size_t increment_ = 1;
  size_t component_start_ = 0;
  State state_ = State::init;
  int group_depth_ = 0;
  int ipv6_depth_ = 0;
  bool special_scheme_ = false;
};

}  // namespace

// All failures, from the character check, the tokenizer, the parser or the protocol rule, are
// reported with the whole input quoted in front.
Result<UrlPatternInit> parse_url_pattern_string(std::string_view text) {
  const auto fail = [&](const std::string& what) {
    return make_error("invalid URL pattern \"" + std::string(text) + "\": " + what);
  };
  if (auto chars = url_pattern_detail::check_supported_characters(text); !chars) {
    return fail(chars.error());
  }
  // Lenient tokenizing turns a malformed name or group into an invalid_character token, which
  // is_char treats as an ordinary character.
  auto tokens = url_pattern_detail::tokenize(text, url_pattern_detail::TokenizePolicy::lenient);
  if (!tokens) return fail(tokens.error());
  auto init = ConstructorStringParser(text, std::move(*tokens)).run();
  if (!init) return fail(init.error());
  // Input with no protocol delimiter, such as "/path", is read from init straight into pathname
  // and leaves the protocol absent.
  if (!(*init)[UrlComponent::protocol]) {
    return fail("it names no protocol, and a relative pattern has no base URL here");
  }
  return init;
}

}  // namespace pelora::platform
