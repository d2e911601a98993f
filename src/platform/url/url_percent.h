#pragma once
// Percent-encoding as the URL standard defines it: which bytes each part of
// a URL encodes, and the decoding that host parsing starts with.

#include <string>
#include <string_view>

namespace pelora::platform::url_detail {

// Each set contains the one before it, plus its own characters; every set
// holds the C0 controls and every byte above 0x7E (so each byte of a
// non-ASCII character is encoded).
enum class EncodeSet {
  c0_control,
  fragment,       // + space " < > `
  query,          // + space " # < >
  special_query,  // query + '
  path,           // query + ? ` { }
  userinfo,       // path + / : ; = @ [ \ ] ^ |
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `bytes` to `out`, each byte of the set as %XX (upper-case hex).
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// Every %XX with two hex digits becomes its byte; anything else stays.
std::string percent_decode(std::string_view text);

bool is_ascii_hex_digit(char c);

}  // namespace pelora::platform::url_detail
