/*
 * Turns the raw host text of an authority into its serialised form. Bracketed text is parsed and
 * rewritten as an IPv6 address; schemes that are not special get an opaque host that is only
 * checked and encoded; special schemes get a domain that is percent-decoded, converted to ASCII,
 * checked for forbidden bytes, and read as IPv4 when its last label is a number.
 */
#include "platform/url/url_host.h"

#include "platform/idna.h"
#include "platform/url/url_ip.h"
#include "platform/url/url_percent.h"
#include "platform/text/utf8.h"

namespace pelora::platform::url_detail {
namespace {

// The explicit length of 17 keeps the leading NUL, which constructing from the bare literal would
// take as the end.
constexpr std::string_view kForbiddenHostCodePoints("\0\t\n\r #/:<>?@[\\]^|", 17);

bool is_forbidden_host_byte(char c) {
  return kForbiddenHostCodePoints.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_byte(c) || b < 0x20 || c == '%' || b == 0x7F;
}

bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool has_punycode_label(std::string_view domain) {
  std::size_t start = 0;
  while (start <= domain.size()) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // 'xn' is compared without case, the two hyphens exactly.
    if (label.size() >= 4 && lower(label[0]) == 'x' && lower(label[1]) == 'n' && label[2] == '-' &&
        label[3] == '-') {
      return true;
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return false;
}

// UTS #46 ToASCII with the URL standard's settings. For plain ASCII without
// Punycode labels that is lower-casing, so only other names reach IDNA.
std::optional<std::string> domain_to_ascii_for_url(const std::string& domain) {
  if (is_ascii(domain) && !has_punycode_label(domain)) {
    std::string out = domain;
    for (char& c : out) c = lower(c);
    return out;
  }
  return domain_to_ascii(domain);
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_byte(c)) return std::nullopt;
  }
  std::string out;
  // '%' is not forbidden here, so an opaque host keeps its existing escapes; only control and
  // non-ASCII bytes are encoded.
  append_percent_encoded(out, input, EncodeSet::c0_control);
  return out;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool special_scheme) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (!special_scheme) return parse_opaque_host(input);

  // Percent-decoding comes first: %2e is a dot and %41 an 'a' of the domain.
  const std::string domain = utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii_for_url(domain);
  // An empty result fails, so a special URL never gets an empty domain as its host.
  if (!ascii || ascii->empty()) return std::nullopt;
  for (const char c : *ascii) {
    if (is_forbidden_domain_byte(c)) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) {
    const auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

}  // namespace pelora::platform::url_detail
