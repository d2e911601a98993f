/*
 * Checks that the content a signed CryptoAPI message carries hashes to the messageDigest value
 * among one signer's authenticated attributes. message_param copies a message parameter out,
 * der_value strips the DER tag and length from the stored content, and check_signed_content
 * decodes the signed digest, hashes the stripped content with the signer's algorithm and compares
 * the two. The provider, hash and decode buffer are each held in a UniqueResource whose traits
 * release it, so every early return frees what was acquired so far. Any mismatch or unreadable
 * input is reported as a bad digest.
 */
#include "platform/wintrust/signed_content.h"

#include <cstring>
#include <span>
#include <vector>

#include "platform/unique_resource.h"
#include "platform/win32/os_error.h"

namespace pelora::platform::wintrust {
namespace {

// Zero is the empty provider handle; close is called only on a handle that valid accepts.
struct ProviderTraits {
  static HCRYPTPROV none() { return 0; }
  static bool valid(HCRYPTPROV h) { return h != 0; }
  static void close(HCRYPTPROV h) { ::CryptReleaseContext(h, 0); }
};
using UniqueProvider = UniqueResource<HCRYPTPROV, ProviderTraits>;

struct HashTraits {
  static HCRYPTHASH none() { return 0; }
  static bool valid(HCRYPTHASH h) { return h != 0; }
  static void close(HCRYPTHASH h) { ::CryptDestroyHash(h); }
};
using UniqueHash = UniqueResource<HCRYPTHASH, HashTraits>;

// Holds the buffer that CryptDecodeObjectEx allocates under CRYPT_DECODE_ALLOC_FLAG, which is
// released with LocalFree.
struct LocalTraits {
  static void* none() { return nullptr; }
  static bool valid(void* h) { return h != nullptr; }
  static void close(void* h) { ::LocalFree(h); }
};
using UniqueLocal = UniqueResource<void*, LocalTraits>;

// Every mismatch and every unreadable part of the message gives this same TRUST_E_BAD_DIGEST text.
Error bad_digest() {
  return make_error(win32::os_error_text(static_cast<DWORD>(TRUST_E_BAD_DIGEST)));
}

// Two calls: the first, with no buffer, asks for the size and the second fills the buffer. The
// final resize keeps only the bytes the second call reports. A failure or a zero size gives an
// empty vector, which callers treat as missing.
std::vector<BYTE> message_param(HCRYPTMSG message, DWORD type, DWORD index) {
  DWORD size = 0;
  if (!::CryptMsgGetParam(message, type, index, nullptr, &size) || size == 0) return {};
  std::vector<BYTE> data(size);
  if (!::CryptMsgGetParam(message, type, index, data.data(), &size)) return {};
  data.resize(size);
  return data;
}

// The value of one DER element, without its tag and length; empty when the
// bytes are not exactly one element.
std::span<const BYTE> der_value(std::span<const BYTE> der) {
  // Fewer than two bytes cannot hold both a tag and a length.
  if (der.size() < 2) return {};
  std::size_t header = 2;
  // Short form: a length byte below 0x80 is the length itself, so 04 03 aa bb cc has a 2-byte
  // header, length 3 and 5 bytes in all.
  std::size_t length = der[1];
  // Long form: the low seven bits count the big-endian length bytes that follow. For 30 82 01 00,
  // that is 2 digits, length 256, a 4-byte header, and 260 bytes expected. Zero digits (the
  // indefinite form) and more than four are refused.
  if (length >= 0x80) {
    const std::size_t digits = length & 0x7F;
    if (digits == 0 || digits > 4 || der.size() < 2 + digits) return {};
    length = 0;
    for (std::size_t i = 0; i < digits; ++i) length = length << 8 | der[2 + i];
    header += digits;
  }
  // The header and value must fill the span exactly, which refuses both truncated input and
  // trailing bytes.
  if (header + length != der.size()) return {};
  return der.subspan(header);
}

}  // namespace

Result<void> check_signed_content(HCRYPTMSG message, DWORD signer_index) {
  // The content as the message holds it, a whole DER element; what was
  // hashed is its value.
  const std::vector<BYTE> content = message_param(message, CMSG_CONTENT_PARAM, 0);
  const std::span<const BYTE> value = der_value(content);
  std::vector<BYTE> signer_bytes = message_param(message, CMSG_SIGNER_INFO_PARAM, signer_index);
  // The signer buffer must be at least as large as the struct before it is cast. An empty content
  // value and a missing signer both end as a bad digest.
  if (value.empty() || signer_bytes.size() < sizeof(CMSG_SIGNER_INFO)) return bad_digest();
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(signer_bytes.data());

  const CRYPT_ATTR_BLOB* signed_digest = nullptr;
  // Keeps the last messageDigest attribute that has exactly one value. Attributes with any other
  // number of values are ignored.
  for (DWORD i = 0; i < signer->AuthAttrs.cAttr; ++i) {
    const CRYPT_ATTRIBUTE& attribute = signer->AuthAttrs.rgAttr[i];
    if (std::strcmp(attribute.pszObjId, szOID_RSA_messageDigest) == 0 && attribute.cValue == 1) {
      signed_digest = &attribute.rgValue[0];
    }
  }
  if (signed_digest == nullptr) return bad_digest();
  void* decoded = nullptr;
  DWORD decoded_size = 0;
  // The attribute's value is a DER OCTET STRING; decoding it yields a CRYPT_DATA_BLOB holding the
  // digest bytes.
  if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_OCTET_STRING, signed_digest->pbData,
                             signed_digest->cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded,
                             &decoded_size)) {
    return bad_digest();
  }
  const UniqueLocal digest_holder(decoded);
  const auto* digest = static_cast<const CRYPT_DATA_BLOB*>(decoded);

  // An OID that CertOIDToAlgId does not know maps to 0, and that stops the check before any
  // hashing.
  const ALG_ID algorithm = ::CertOIDToAlgId(signer->HashAlgorithm.pszObjId);
  HCRYPTPROV raw_provider = 0;
  if (algorithm == 0 ||
      !::CryptAcquireContextW(&raw_provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    return make_error(win32::last_error_text());
  }
  const UniqueProvider provider(raw_provider);
  HCRYPTHASH raw_hash = 0;
  if (!::CryptCreateHash(provider.get(), algorithm, 0, 0, &raw_hash)) {
    return make_error(win32::last_error_text());
  }
  const UniqueHash hash(raw_hash);
  // 64 bytes holds a SHA-512 value. computed_size goes in as the buffer's capacity and comes back
  // as the hash's length.
  BYTE computed[64];
  DWORD computed_size = sizeof computed;
  if (!::CryptHashData(hash.get(), value.data(), static_cast<DWORD>(value.size()), 0) ||
      !::CryptGetHashParam(hash.get(), HP_HASHVAL, computed, &computed_size, 0)) {
    return make_error(win32::last_error_text());
  }
  // Lengths are compared first, so a 20-byte digest cannot match the first 20 bytes of a 32-byte
  // hash.
  if (computed_size != digest->cbData ||
      std::memcmp(computed, digest->pbData, computed_size) != 0) {
    return bad_digest();
  }
  return success();
}

}  // namespace pelora::platform::wintrust
