/*
 * Compiles glob text into tokens once, then matches subjects against them code point by code
 * point. compile decodes the pattern strictly, rejecting invalid UTF-8, and builds literal,
 * any-one, any-run and set tokens. matches decodes the subject leniently, turning each bad byte
 * into invalid_unit, and walks the tokens keeping one backtrack point.
 */
#include "platform/patterns/glob.h"

#include <optional>

namespace pelora::platform {
namespace {

// Stands for a byte of a subject that is not valid UTF-8: no literal or set
// matches it, '?' and '*' do.
constexpr char32_t invalid_unit = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at `pos`, advancing it; nothing when invalid.
std::optional<char32_t> decode_one(std::string_view s, size_t& pos) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // Lead bytes 0xC0, 0xC1 and anything above 0xF4 are rejected here. Overlong three- and four-byte
  // forms, surrogates and values past 0x10FFFF are rejected after decoding. E.g. C3 A9 gives (0x03
  // << 6) | 0x29, which is 0xE9.
  const unsigned char lead = byte(pos);
  size_t length = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is invalid.
  if (pos + length > s.size()) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(pos + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(pos + k) & 0x3F);
  }
  const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += length;
  return cp;
}

std::vector<char32_t> decode_subject(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    if (auto cp = decode_one(s, pos)) {
      out.push_back(*cp);
    } else {
      // Each undecodable byte becomes one unit, so a broken three-byte sequence can become as many
      // as three units, each matched by one '?'.
      out.push_back(invalid_unit);
      ++pos;
    }
  }
  return out;
}

bool in_set(const GlobPattern::Token& set, char32_t c) {
  // invalid_unit is outside every set, negated ones included.
  if (c == invalid_unit) return false;
  bool found = false;
  for (const auto& r : set.ranges) {
    if (c >= r.first && c <= r.last) {
      found = true;
      break;
    }
  }
  // Negation flips the membership result.
  return found != set.negated;
}

Error compile_error(std::string_view text, const std::string& what) {
  return make_error("invalid glob pattern \"" + std::string(text) + "\": " + what);
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view text) {
  std::vector<char32_t> cps;
  for (size_t pos = 0; pos < text.size();) {
    const size_t at = pos;
    auto cp = decode_one(text, pos);
    if (!cp) return compile_error(text, "not valid UTF-8 at byte " + std::to_string(at));
    cps.push_back(*cp);
  }

  std::vector<Token> tokens;
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    Token token;
    if (c == U'*') {
      // A run of stars means the same as one.
      if (!tokens.empty() && tokens.back().kind == Token::Kind::any_run) continue;
      token.kind = Token::Kind::any_run;
    } else if (c == U'?') {
      token.kind = Token::Kind::any_one;
    } else if (c == U'\\') {
      if (i + 1 == cps.size()) return compile_error(text, "'\\' at the end escapes nothing");
      token.literal = cps[++i];
    } else if (c == U'[') {
      // Inside a set, '\' is an ordinary member, so escaping works only outside sets.
      const size_t open = i;
      size_t j = i + 1;
      token.kind = Token::Kind::set;
      if (j < cps.size() && cps[j] == U'!') {
        token.negated = true;
        ++j;
      }
      const size_t first_member = j;
      bool closed = false;
      while (j < cps.size()) {
        // A ']' right after the opening is a member, not the end.
        if (cps[j] == U']' && j > first_member) {
          closed = true;
          break;
        }
        const char32_t lo = cps[j];
        // A '-' followed by ']' is a member, not a range, so "[a-]" holds 'a' and '-'.
        if (j + 2 < cps.size() && cps[j + 1] == U'-' && cps[j + 2] != U']') {
          const char32_t hi = cps[j + 2];
          if (hi < lo) {
            return compile_error(text,
                                 "reversed range in the set at position " + std::to_string(open));
          }
          token.ranges.push_back({lo, hi});
          j += 3;
        } else {
          token.ranges.push_back({lo, lo});
          ++j;
        }
      }
      if (!closed) {
        return compile_error(text, "unclosed '[' at position " + std::to_string(open));
      }
      // i now points at the closing ']', which the loop's ++i steps past.
      i = j;
    } else {
      token.literal = c;
    }
    tokens.push_back(std::move(token));
  }
  return GlobPattern(std::string(text), std::move(tokens));
}

bool GlobPattern::matches(std::string_view subject) const {
  const std::vector<char32_t> s = decode_subject(subject);
  // Greedy match with one backtrack point: the last '*' seen, retried with
  // one more character each time the rest fails.
  size_t t = 0, i = 0;
  // E.g. "a*b" against "axbb". 'a' matches, and '*' is recorded at subject position 1. 'x' fails,
  // so the star takes 'x' and matching retries at 2, where 'b' matches. That leaves subject
  // position 3 with no tokens, so the star takes one more character and the last 'b' matches,
  // using every token.
  std::optional<size_t> star_token;
  size_t star_subject = 0;
  while (i < s.size()) {
    if (t < tokens_.size()) {
      const Token& token = tokens_[t];
      bool one = false;
      switch (token.kind) {
        case Token::Kind::any_run:
          star_token = t++;
          star_subject = i;
          continue;
        case Token::Kind::any_one:
          one = true;
          break;
        case Token::Kind::literal:
          one = (s[i] == token.literal);
          break;
        case Token::Kind::set:
          one = in_set(token, s[i]);
          break;
      }
      if (one) {
        ++t;
        ++i;
        continue;
      }
    }
    // Without an earlier '*', a mismatch or leftover subject text is final.
    if (!star_token) return false;
    t = *star_token + 1;
    i = ++star_subject;
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::any_run) ++t;
  return t == tokens_.size();
}

}  // namespace pelora::platform
