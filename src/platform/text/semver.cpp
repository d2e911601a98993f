/*
 * Parses and prints semantic versions. VersionReader walks the text once with a single position:
 * major, dot, minor, dot, patch, then an optional '-' list and an optional '+' list. Each step
 * returns the first error it meets, built by fail with the text and the current position.
 * to_string rebuilds the text by joining each non-empty list with dots.
 */
#include "platform/text/semver.h"

#include <limits>

namespace pelora::platform {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

class VersionReader {
 public:
  explicit VersionReader(std::string_view text) : text_(text) {}

  Result<SemanticVersion> read() {
    SemanticVersion version;
    if (auto n = number("major"); n)
      version.major = *n;
    else
      return std::move(n).take_error();
    if (auto dot = expect('.', "after the major version"); !dot) return std::move(dot).take_error();
    if (auto n = number("minor"); n)
      version.minor = *n;
    else
      return std::move(n).take_error();
    if (auto dot = expect('.', "after the minor version"); !dot) return std::move(dot).take_error();
    if (auto n = number("patch"); n)
      version.patch = *n;
    else
      return std::move(n).take_error();

    // Pre-release is looked for only before build metadata; after the '+' list only the end check
    // remains, and a '-' there is read as an identifier character.
    if (peek('-')) {
      ++pos_;
      auto list = identifiers("pre-release", true);
      if (!list) return std::move(list).take_error();
      version.pre_release = std::move(*list);
    }
    if (peek('+')) {
      ++pos_;
      auto list = identifiers("build metadata", false);
      if (!list) return std::move(list).take_error();
      version.build_metadata = std::move(*list);
    }
    if (pos_ != text_.size()) {
      return fail("unexpected character '" + std::string(1, text_[pos_]) + "'");
    }
    return version;
  }

 private:
  bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  Error fail(const std::string& what) const {
    return make_error("invalid semantic version \"" + std::string(text_) + "\": " + what +
                      " at position " + std::to_string(pos_));
  }

  Result<void> expect(char c, const char* where) {
    if (peek(c)) {
      ++pos_;
      return success();
    }
    // Tells running out of text ("1.2", expected '.' after the minor version) apart from a wrong
    // character ("1-2", found '-').
    if (pos_ == text_.size()) {
      return fail(std::string("unexpected end, expected '") + c + "' " + where);
    }
    return fail(std::string("expected '") + c + "' " + where + ", found '" + text_[pos_] + "'");
  }

  Result<std::uint64_t> number(const char* name) {
    const size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    if (pos_ == start) {
      pos_ = start;
      return fail(std::string("missing ") + name + " version number");
    }
    const std::string_view digits = text_.substr(start, pos_ - start);
    // A lone "0" is allowed; "01" fails, with pos_ put back to the first digit so the error points
    // at the number's start.
    if (digits.size() > 1 && digits[0] == '0') {
      pos_ = start;
      return fail(std::string(name) + " version has a leading zero");
    }
    std::uint64_t value = 0;
    for (char c : digits) {
      const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
      // Checked before multiplying: value*10+d fits exactly when value <= (max-d)/10. With max
      // 18446744073709551615, value 1844674407370955161 passes for d=5 (giving max) but fails for
      // d=6, whose bound is 1844674407370955160.
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        pos_ = start;
        return fail(std::string(name) + " version does not fit in 64 bits");
      }
      value = value * 10 + d;
    }
    return value;
  }

  // A dot-separated list that ends at '+' or at the end of the text.
  Result<std::vector<std::string>> identifiers(const char* list_name, bool numeric_rules) {
    std::vector<std::string> list;
    while (true) {
      const size_t start = pos_;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view id = text_.substr(start, pos_ - start);
      // An empty identifier fails, as in "1.0.0-", "1.0.0+" or "1.0.0-a..b".
      if (id.empty()) return fail(std::string("empty ") + list_name + " identifier");
      // Only pre-release applies this: "1.0.0-rc.01" fails, while "1.0.0-0a" and "1.0.0+001" pass.
      if (numeric_rules && id.size() > 1 && id[0] == '0' && all_digits(id)) {
        pos_ = start;
        return fail(std::string("numeric ") + list_name + " identifier has a leading zero");
      }
      list.emplace_back(id);
      // The list stops at any character that is neither an identifier character nor '.', leaving
      // it for read to handle, such as the '+'.
      if (!peek('.')) break;
      ++pos_;
    }
    return list;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  return VersionReader(text).read();
}

std::string to_string(const SemanticVersion& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  if (!version.pre_release.empty()) out += "-" + join(version.pre_release);
  if (!version.build_metadata.empty()) out += "+" + join(version.build_metadata);
  return out;
}

}  // namespace pelora::platform
