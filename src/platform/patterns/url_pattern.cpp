/*
 * Compiles URL patterns component by component and matches URLs against them without a
 * regular-expression engine. For each component, compile_component checks the characters,
 * tokenizes the text and runs PatternParser to get fixed, segment and any parts with their
 * prefixes and suffixes. It then rebuilds canonical pattern text from those parts.
 * UrlPattern::compile fills in missing components with "*", strips the protocol's ':' and the
 * leading '?' and '#', and uses the compiled protocol to decide whether the pathname treats '/' as
 * delimiter and prefix. Matching walks each component's parts over a set of reachable positions,
 * and a URL matches only when all eight components match.
 */
#include "platform/patterns/url_pattern.h"

#include <set>

#include "platform/patterns/url_pattern_canonical.h"
#include "platform/patterns/url_pattern_compile.h"
#include "platform/patterns/url_pattern_tokens.h"

namespace pelora::platform {
namespace url_pattern_detail {
namespace {

using Part = UrlPattern::Part;

// Per-component syntax, where 0 in either field means none.
struct ComponentOptions {
  char delimiter = 0;  // what a ":name" group stops at
  char prefix = 0;     // the character a group may take as its own prefix
};

// Only hostnames and the pathnames of special schemes have options. E.g. a hostname's ':name'
// stops at '.', and in a special pathname a '/' before a group becomes that group's prefix.
ComponentOptions options_for(UrlComponent component, bool special_pathname) {
  if (component == UrlComponent::hostname) return {'.', 0};
  if (component == UrlComponent::pathname && special_pathname) return {'/', '/'};
  return {};
}

constexpr std::string_view full_wildcard_regexp = ".*";

// The only segment regular expression accepted, spelled for the delimiter: [^]+? when there is
// none, and [^\.]+? for a hostname.
std::string segment_wildcard_regexp(const ComponentOptions& options) {
  if (options.delimiter == 0) return "[^]+?";
  return std::string("[^\\") + options.delimiter + "]+?";
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Names generated for unnamed groups are decimal numbers, so a name starting with a digit is
// treated as unnamed.
bool has_custom_name(const Part& part) { return !part.name.empty() && !is_digit(part.name[0]); }

// Backslash-escapes pattern syntax so that fixed text parses back as fixed text, e.g. a+b becomes
// a\+b.
std::string escape_pattern_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Names token types in parse error messages.
std::string_view describe(TokenType type) {
  switch (type) {
    case TokenType::open:
      return "'{'";
    case TokenType::close:
      return "'}'";
    case TokenType::regexp:
      return "a regular expression group";
    case TokenType::name:
      return "a named group";
    case TokenType::character:
      return "a character";
    case TokenType::escaped_character:
      return "an escaped character";
    case TokenType::other_modifier:
      return "a modifier";
    case TokenType::asterisk:
      return "'*'";
    case TokenType::end:
      return "the end of the pattern";
    case TokenType::invalid_character:
      return "an invalid character";
  }
  return "a token";
}

// Turns one component's pattern text into its parts, after the URL Pattern
// standard's pattern parser.
class PatternParser {
 public:
  PatternParser(UrlComponent component, std::vector<Token> tokens, bool special_pathname)
      : component_(component),
        options_(options_for(component, special_pathname)),
        special_pathname_(special_pathname),
        tokens_(std::move(tokens)) {}

  // Each pass handles one construct. It may be a group with an optional character before it, a
  // plain or escaped character added to pending_, or a '{...}' group; otherwise it must be the end
  // token, and any other token fails. Fixed text gathers in pending_ and is flushed as one part
  // before each group, so parts_ keeps the pattern's order.
  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      // The character is consumed before it is known whether a group follows; if none does, it is
      // used as fixed text below.
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* group_token = try_consume_regexp_or_wildcard(name_token);
      if (name_token || group_token) {
        std::string prefix = char_token ? char_token->value : "";
        // Only the option prefix stays with the group. E.g. in a special pathname '/:id' gives a
        // part with prefix '/', while in a hostname 'a.:x' moves '.' into the fixed text.
        if (!prefix.empty() && (options_.prefix == 0 || prefix[0] != options_.prefix)) {
          pending_ += prefix;
          prefix.clear();
        }
        if (auto r = flush_pending(); !r) return std::move(r).take_error();
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, group_token, "", modifier); !r) {
          return std::move(r).take_error();
        }
        continue;
      }
      const Token* fixed = char_token ? char_token : try_consume(TokenType::escaped_character);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::open)) {
        // Inside braces, all text up to a group is its prefix and the text after it up to '}' is
        // its suffix. With no group, the prefix holds all the text and add_part adds it as fixed
        // text.
        std::string prefix = consume_text();
        const Token* inner_name = try_consume(TokenType::name);
        const Token* inner_group = try_consume_regexp_or_wildcard(inner_name);
        std::string suffix = consume_text();
        if (auto r = consume_required(TokenType::close); !r) return std::move(r).take_error();
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, inner_name, inner_group, suffix, modifier); !r) {
          return std::move(r).take_error();
        }
        continue;
      }
      if (auto r = flush_pending(); !r) return std::move(r).take_error();
      if (auto r = consume_required(TokenType::end); !r) return std::move(r).take_error();
    }
    return std::move(parts_);
  }

 private:
  const Token* try_consume(TokenType type) {
    if (index_ < tokens_.size() && tokens_[index_].type == type) return &tokens_[index_++];
    return nullptr;
  }

  // A '*' right after a group is read as a modifier, like '?' and '+', and add_part rejects every
  // modifier.
  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::other_modifier)) return t;
    return try_consume(TokenType::asterisk);
  }

  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::regexp);
    // '*' is a wildcard group only when no name comes before it; after a name it is left for
    // try_consume_modifier.
    if (!name_token && !t) t = try_consume(TokenType::asterisk);
    return t;
  }

  std::string consume_text() {
    std::string text;
    while (true) {
      const Token* t = try_consume(TokenType::character);
      if (!t) t = try_consume(TokenType::escaped_character);
      if (!t) return text;
      text += t->value;
    }
  }

  Result<void> consume_required(TokenType type) {
    if (try_consume(type)) return success();
    // A failed try_consume leaves index_ on the offending token, whose type and position go into
    // the error.
    const Token& found = tokens_[index_];
    return make_error("unexpected " + std::string(describe(found.type)) + " at position " +
                      std::to_string(found.index) + ", expected " + std::string(describe(type)));
  }

  Result<std::string> encode(std::string_view text) {
    return canonicalize_fixed_text(component_, text, special_pathname_);
  }

  // Canonicalizes the gathered fixed text through canonicalize_fixed_text before storing it, so an
  // encoding failure comes back as a parse error.
  Result<void> flush_pending() {
    if (pending_.empty()) return success();
    auto encoded = encode(pending_);
    if (!encoded) return std::move(encoded).take_error();
    pending_.clear();
    Part part;
    part.value = std::move(*encoded);
    parts_.push_back(std::move(part));
    return success();
  }

  Result<void> add_part(const std::string& prefix, const Token* name_token,
                        const Token* group_token, const std::string& suffix,
                        const Token* modifier) {
    if (modifier) {
      return make_error("the modifier '" + modifier->value + "' at position " +
                        std::to_string(modifier->index) + " is not supported");
    }
    // A brace group with no name and no group is plain text.
    if (!name_token && !group_token) {
      pending_ += prefix;
      return success();
    }
    if (auto r = flush_pending(); !r) return r;

    Part part;
    part.kind = Part::Kind::segment;
    // '*' and "(.*)" both make an any part. A regular expression equal to segment_wildcard_regexp,
    // or a bare name, keeps the segment kind.
    if (group_token && group_token->type == TokenType::asterisk) {
      part.kind = Part::Kind::any;
    } else if (group_token) {
      // A regular expression is accepted only where it spells one of the two
      // wildcards; anything else would need a regular-expression engine.
      if (group_token->value == full_wildcard_regexp) {
        part.kind = Part::Kind::any;
      } else if (group_token->value != segment_wildcard_regexp(options_)) {
        return make_error("the regular expression group \"(" + group_token->value +
                          ")\" at position " + std::to_string(group_token->index) +
                          " is not supported");
      }
    }
    // Unnamed groups are numbered 0, 1 and so on in order, and the set rejects any name seen twice
    // within the component.
    part.name = name_token ? name_token->value : std::to_string(next_numeric_name_++);
    if (!names_.insert(part.name).second) {
      return make_error("the group name \"" + part.name + "\" is used twice");
    }
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix) return std::move(encoded_prefix).take_error();
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix) return std::move(encoded_suffix).take_error();
    part.prefix = std::move(*encoded_prefix);
    part.suffix = std::move(*encoded_suffix);
    parts_.push_back(std::move(part));
    return success();
  }

  UrlComponent component_;
  ComponentOptions options_;
  bool special_pathname_;
  std::vector<Token> tokens_;
  size_t index_ = 0;
  std::string pending_;
  std::vector<Part> parts_;
  int next_numeric_name_ = 0;
  std::set<std::string> names_;
};

// The canonical pattern text of a part list, written so that parsing it
// again gives the same parts.
std::string generate_pattern_string(const std::vector<Part>& parts,
                                    const ComponentOptions& options) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (part.kind == Part::Kind::fixed) {
      out += escape_pattern_text(part.value);
      continue;
    }
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    const bool custom_name = has_custom_name(part);
    const bool prefix_is_options_prefix =
        part.prefix.size() == 1 && options.prefix != 0 && part.prefix[0] == options.prefix;
    // Braces are needed for a suffix, or for any prefix other than the lone option prefix. E.g.
    // segment 'id' with prefix '/' in a special pathname is written "/:id", and with prefix 'x' it
    // is written "{x:id}".
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && !prefix_is_options_prefix);
    // Without braces, a named segment would absorb what follows it when the next part is text
    // starting with a name character or is an unnamed group. E.g. ":id" then "x" would parse back
    // as ":idx", and ":id" then "*" would read the star as a modifier.
    if (!needs_grouping && custom_name && part.kind == Part::Kind::segment && next &&
        next->prefix.empty() && next->suffix.empty()) {
      if (next->kind == Part::Kind::fixed) {
        needs_grouping =
            !next->value.empty() && url_pattern_detail::is_name_char(next->value[0], false);
      } else {
        needs_grouping = !has_custom_name(*next);
      }
    }
    // Fixed text ending with the option prefix would be taken as this group's prefix when parsed
    // again, so a fixed "/" before a prefixless ':id' is written "/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous && previous->kind == Part::Kind::fixed &&
        options.prefix != 0 && !previous->value.empty() &&
        previous->value.back() == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) out += '{';
    out += escape_pattern_text(part.prefix);
    if (custom_name) out += ":" + part.name;
    if (part.kind == Part::Kind::segment && !custom_name) {
      out += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.kind == Part::Kind::any) {
      // A bare '*' is written only where it cannot be read as a modifier of the group before it.
      // E.g. after a named segment written as "{:id}", the wildcard becomes "(.*)".
      const bool plain_star = !custom_name && (!previous || previous->kind == Part::Kind::fixed ||
                                               needs_grouping || !part.prefix.empty());
      out += plain_star ? "*" : "(" + std::string(full_wildcard_regexp) + ")";
    }
    // A suffix starting with a name character is escaped so it does not extend the name, e.g.
    // "{:id\x}".
    if (part.kind == Part::Kind::segment && custom_name && !part.suffix.empty() &&
        url_pattern_detail::is_name_char(part.suffix[0], false)) {
      out += '\\';
    }
    out += escape_pattern_text(part.suffix);
    if (needs_grouping) out += '}';
  }
  return out;
}

}  // namespace

// Rejects, by byte index, any byte from 0x80 up and any control byte, so multibyte UTF-8 is
// refused outright.
Result<void> check_supported_characters(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      return make_error("non-ASCII text (byte " + std::to_string(i) + ") is not supported");
    }
    if (c < 0x20 || c == 0x7F) {
      return make_error("control character at position " + std::to_string(i) + " is not supported");
    }
  }
  return success();
}

Result<UrlPattern::Component> compile_component(UrlComponent component, std::string_view text,
                                                bool special_pathname) {
  if (auto chars = check_supported_characters(text); !chars) return std::move(chars).take_error();
  // Hostname patterns that begin with '[' are refused, whether the bracket is bare, escaped or
  // opens a brace group.
  if (component == UrlComponent::hostname &&
      (text.starts_with("[") || text.starts_with("\\[") || text.starts_with("{["))) {
    return make_error("IPv6 address patterns are not supported");
  }
  auto tokens = tokenize(text, TokenizePolicy::strict);
  if (!tokens) return std::move(tokens).take_error();
  auto parts = PatternParser(component, std::move(*tokens), special_pathname).run();
  if (!parts) return std::move(parts).take_error();
  const ComponentOptions options = options_for(component, special_pathname);
  UrlPattern::Component compiled;
  // The canonical text is generated from the parts, so pattern() reports it rather than the input
  // text.
  compiled.pattern = generate_pattern_string(*parts, options);
  compiled.parts = std::move(*parts);
  compiled.delimiter = options.delimiter;
  return compiled;
}

bool matches_special_scheme(const UrlPattern::Component& protocol) {
  // A protocol pattern that matches any of these schemes counts as special, and the default "*"
  // does.
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.matches(scheme)) return true;
  }
  return false;
}

}  // namespace url_pattern_detail

namespace {

// A wildcard matches no line break, as the standard's ".*" does not.
bool crosses_line_break(std::string_view value, size_t at) {
  // Besides '\n' and '\r', the two three-byte sequences also end a wildcard's run. Near the end of
  // the value substr returns fewer than three bytes, so those comparisons simply fail.
  const char c = value[at];
  if (c == '\n' || c == '\r') return true;
  return value.substr(at, 3) == "\xE2\x80\xA8" || value.substr(at, 3) == "\xE2\x80\xA9";
}

// Schemes outside these three groups have no default, so their port is never cleared.
std::string_view default_port(std::string_view protocol) {
  if (protocol == "http" || protocol == "ws") return "80";
  if (protocol == "https" || protocol == "wss") return "443";
  if (protocol == "ftp") return "21";
  return "";
}

}  // namespace

std::string_view component_name(UrlComponent component) {
  switch (component) {
    case UrlComponent::protocol:
      return "protocol";
    case UrlComponent::username:
      return "username";
    case UrlComponent::password:
      return "password";
    case UrlComponent::hostname:
      return "hostname";
    case UrlComponent::port:
      return "port";
    case UrlComponent::pathname:
      return "pathname";
    case UrlComponent::search:
      return "search";
    case UrlComponent::hash:
      return "hash";
  }
  return "component";
}

// The parts form a regular language without alternation, so a set of
// reachable positions walked part by part decides the match exactly.
bool UrlPattern::Component::matches(std::string_view value) const {
  // E.g. a special pathname "/:id" against "/42". reach starts as {0}, the prefix '/' gives {1},
  // and the segment gives {2, 3}; reach[3] is set, so it matches. Against "/4/2" the segment stops
  // at the second '/', giving {2}, and reach[4] stays false.
  const size_t n = value.size();
  std::vector<bool> reach(n + 1, false);
  reach[0] = true;
  const auto literal = [&](std::string_view text) {
    // An empty text leaves reach as it is; replacing it with an empty set would make every match
    // fail.
    if (text.empty()) return;
    std::vector<bool> next(n + 1, false);
    for (size_t p = 0; p + text.size() <= n; ++p) {
      if (reach[p] && value.substr(p, text.size()) == text) next[p + text.size()] = true;
    }
    reach = std::move(next);
  };
  // A segment takes one or more characters, none of them the delimiter, and with no delimiter it
  // takes any character.
  const auto segment = [&] {
    std::vector<bool> next(n + 1, false);
    for (size_t p = 0; p < n; ++p) {
      if (!reach[p]) continue;
      for (size_t q = p; q < n && (delimiter == 0 || value[q] != delimiter); ++q) {
        next[q + 1] = true;
      }
    }
    reach = std::move(next);
  };
  // An any part takes zero or more characters, since next[p] keeps p, but it stops before a line
  // break.
  const auto any = [&] {
    std::vector<bool> next(n + 1, false);
    for (size_t p = 0; p <= n; ++p) {
      if (!reach[p]) continue;
      next[p] = true;
      for (size_t q = p; q < n && !crosses_line_break(value, q); ++q) next[q + 1] = true;
    }
    reach = std::move(next);
  };
  // Each part costs up to on the order of n squared steps for a value of n bytes.
  for (const Part& part : parts) {
    if (part.kind == Part::Kind::fixed) {
      literal(part.value);
      continue;
    }
    literal(part.prefix);
    if (part.kind == Part::Kind::segment) {
      segment();
    } else {
      any();
    }
    literal(part.suffix);
  }
  return reach[n];
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init) {
  std::array<std::string, 8> text;
  for (UrlComponent c : all_url_components) {
    // Components absent from init default to "*".
    text[static_cast<size_t>(c)] = init[c].value_or("*");
  }
  auto& protocol = text[static_cast<size_t>(UrlComponent::protocol)];
  auto& port = text[static_cast<size_t>(UrlComponent::port)];
  auto& search = text[static_cast<size_t>(UrlComponent::search)];
  auto& hash = text[static_cast<size_t>(UrlComponent::hash)];
  if (protocol.ends_with(':')) protocol.pop_back();
  if (search.starts_with('?')) search.erase(0, 1);
  if (hash.starts_with('#')) hash.erase(0, 1);
  // A port equal to the protocol's default is cleared. E.g. "https:" with "443" leaves protocol
  // "https" and an empty port pattern, which matches only an empty port value.
  if (!default_port(protocol).empty() && port == default_port(protocol)) port.clear();

  UrlPattern pattern;
  bool special_pathname = false;
  // special_pathname is set only once the protocol is compiled, so components compiled before it
  // get false.
  for (UrlComponent c : all_url_components) {
    const std::string& component_text = text[static_cast<size_t>(c)];
    auto compiled = url_pattern_detail::compile_component(c, component_text, special_pathname);
    if (!compiled) {
      // The error names the component and shows its text after the prefix and suffix edits above.
      return make_error("invalid " + std::string(component_name(c)) + " pattern \"" +
                        component_text + "\": " + compiled.error());
    }
    if (c == UrlComponent::protocol) {
      special_pathname = url_pattern_detail::matches_special_scheme(*compiled);
    }
    pattern.components_[static_cast<size_t>(c)] = std::move(*compiled);
  }
  return pattern;
}

const std::string& UrlPattern::pattern(UrlComponent component) const {
  return components_[static_cast<size_t>(component)].pattern;
}

bool UrlPattern::matches(const Url& url) const {
  // The array is indexed by static_cast<size_t>(c), so its order must be that of the UrlComponent
  // enumerators.
  const std::array<const std::string*, 8> values = {&url.scheme, &url.username, &url.password,
                                                    &url.host,   &url.port,     &url.path,
                                                    &url.query,  &url.fragment};
  for (UrlComponent c : all_url_components) {
    const size_t i = static_cast<size_t>(c);
    // The first component that fails ends the match.
    if (!components_[i].matches(*values[i])) return false;
  }
  return true;
}

}  // namespace pelora::platform
