/*
 * Checks the Authenticode signature in a program image with OpenSSL and returns the signer's
 * display name. verified_signer reads the start of the file to find the certificate table and
 * parses the table's first entry as PKCS #7 SignedData. read_indirect_data pulls the expected hash
 * and its algorithm out of the signed content, and image_hash recomputes the hash so the two can
 * be compared. Only then is the signature verified, with its chain checked against the default
 * trust store, and the signer's key usage checked. Each step returns an error Result at its first
 * failure, and openssl_reason turns OpenSSL's error queue into the text of that error.
 */
#include "platform/openssl/authenticode.h"

#include <errno.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/openssl/openssl_handles.h"
#include "platform/openssl/pe_image.h"
#include "platform/posix/os_error.h"

namespace pelora::platform::openssl {
namespace {

// The content type of an Authenticode signature, and what it says was hashed.
constexpr char kIndirectDataOid[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char kPeImageDataOid[] = "1.3.6.1.4.1.311.2.1.15";
// These are the values the table entry's revision and type fields must hold; any other value is
// reported as no signature.
constexpr std::uint16_t kCertificateRevision = 0x0200;
constexpr std::uint16_t kPkcsSignedData = 0x0002;
// Larger than any image header, and than any signature worth reading.
constexpr std::size_t kHeadBytes = 64 * 1024;
// This caps the bytes read for the certificate table, because the table size comes from the file
// and sets the size of the buffer read_at allocates.
constexpr std::uint64_t kLargestTable = 16 * 1024 * 1024;

constexpr char kNoSignature[] = "no signature was present in the file";

// Reads up to `length` bytes at `offset`, retrying pread after EINTR and after short reads. At end
// of file it stops and shrinks the vector to what was read, so a result shorter than asked means
// the file ended, not that something failed. Only a failing pread gives an error.
Result<std::vector<std::uint8_t>> read_at(int fd, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n =
        ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(posix::os_error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// OpenSSL's reason for the last failure, or `fallback`.
std::string openssl_reason(const char* fallback) {
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return fallback;
  std::array<char, 256> text{};
  // Writes at most 256 bytes, terminator included, so longer text is truncated.
  ERR_error_string_n(last, text.data(), text.size());
  return text.data();
}

// Compares the OID in dotted numeric form, because the final 1 asks OBJ_obj2txt for numbers rather
// than a short name. A null object or a failed conversion counts as no match.
bool has_oid(const ASN1_OBJECT* object, const char* oid) {
  std::array<char, 80> text{};
  return object != nullptr &&
         OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1) > 0 &&
         std::strcmp(text.data(), oid) == 0;
}

// The Authenticode image hash: every byte of the file before its certificate
// table, less the CheckSum field and the table's directory entry.
Result<std::vector<unsigned char>> image_hash(int fd, const PeLayout& layout, const EVP_MD* md) {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
    return make_error(openssl_reason("cannot hash the file"));
  }
  // The three half-open ranges run in file order. They skip the 4-byte CheckSum and the 8-byte
  // directory entry and stop where the table starts. read_pe_layout ensures the table starts after
  // the entry, and a range with from >= to hashes nothing.
  const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
      {0, layout.checksum_offset},
      {layout.checksum_offset + 4, layout.directory_entry_offset},
      {layout.directory_entry_offset + 8, layout.table_offset},
  };
  std::vector<std::uint8_t> piece(kHeadBytes);
  for (const auto& [from, to] : ranges) {
    // Hashes in chunks of at most 64 KiB. `at` advances only by what pread returned, so a short
    // read resumes where it stopped and EINTR retries the same chunk.
    for (std::uint64_t at = from; at < to;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(to - at, piece.size()));
      const ssize_t n = ::pread(fd, piece.data(), want, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_error(posix::os_error_text(errno));
      // A file that ends before its table would leave the hash short, so this is an error rather
      // than a partial digest.
      if (n == 0) return make_error("the file ended early");
      EVP_DigestUpdate(context.get(), piece.data(), static_cast<std::size_t>(n));
      at += static_cast<std::uint64_t>(n);
    }
  }
  // The buffer is sized for the largest digest, then cut to the length the algorithm wrote, e.g.
  // 32 bytes for SHA-256.
  std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    return make_error(openssl_reason("cannot hash the file"));
  }
  digest.resize(length);
  return digest;
}

// The signed content, SpcIndirectDataContent: what was hashed, how, and the
// hash. `der` is its whole encoding.
struct IndirectData {
  const EVP_MD* md = nullptr;
  std::vector<unsigned char> digest;
};

// Expects a sequence of two elements. The first is a sequence whose first element is the OID that
// marks image data. The second is a DigestInfo, which d2i_X509_SIG splits into algorithm and
// digest. EVP_get_digestbyobj picks the hash from the algorithm OID, so only algorithms this
// OpenSSL knows are accepted.
Result<IndirectData> read_indirect_data(const ASN1_STRING* der) {
  const unsigned char* cursor = der->data;
  // `der` holds the whole encoding with its tag, so the outer sequence is parsed from its start.
  Asn1Sequence fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, der->length));
  if (!fields || sk_ASN1_TYPE_num(fields.get()) != 2) return make_error("malformed signed content");
  const ASN1_TYPE* data = sk_ASN1_TYPE_value(fields.get(), 0);
  const ASN1_TYPE* digest_info = sk_ASN1_TYPE_value(fields.get(), 1);
  if (data->type != V_ASN1_SEQUENCE || digest_info->type != V_ASN1_SEQUENCE) {
    return make_error("malformed signed content");
  }
  cursor = data->value.sequence->data;
  Asn1Sequence data_fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, data->value.sequence->length));
  if (!data_fields || sk_ASN1_TYPE_num(data_fields.get()) < 1 ||
      sk_ASN1_TYPE_value(data_fields.get(), 0)->type != V_ASN1_OBJECT ||
      !has_oid(sk_ASN1_TYPE_value(data_fields.get(), 0)->value.object, kPeImageDataOid)) {
    return make_error("the signature is not one of a program image");
  }
  cursor = digest_info->value.sequence->data;
  X509Sig info(d2i_X509_SIG(nullptr, &cursor, digest_info->value.sequence->length));
  if (!info) return make_error("malformed signed content");
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* digest = nullptr;
  X509_SIG_get0(info.get(), &algorithm, &digest);
  const ASN1_OBJECT* algorithm_oid = nullptr;
  X509_ALGOR_get0(&algorithm_oid, nullptr, nullptr, algorithm);
  IndirectData result;
  result.md = EVP_get_digestbyobj(algorithm_oid);
  if (result.md == nullptr) return make_error("unknown hash algorithm in the signature");
  // The digest is copied because `info` frees its storage at return.
  result.digest.assign(digest->data, digest->data + digest->length);
  return result;
}

// How Windows names a publisher: the subject's first common name, else its
// organisational unit, organisation or e-mail address.
std::string display_name(X509* certificate) {
  // Returns the first of the four attributes that is present and converts to UTF-8. An attribute
  // that fails to convert falls through to the next one, and an empty string means none succeeded.
  const X509_NAME* subject = X509_get_subject_name(certificate);
  for (const int nid :
       {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    const int index = X509_NAME_get_index_by_NID(subject, nid, -1);
    if (index < 0) continue;
    unsigned char* raw = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&raw, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    // Takes ownership of the converted text, so it is freed on every path, including right after
    // the copy on the next line.
    const Utf8Text text(raw);
    if (length >= 0) return std::string(reinterpret_cast<const char*>(raw), length);
  }
  return {};
}

}  // namespace

Result<std::string> verified_signer(int fd) {
  // Clears errors left over from earlier OpenSSL use, so that openssl_reason reports only this
  // call's failures.
  ERR_clear_error();
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return make_error(posix::os_error_text(errno));
  // The file size lets read_pe_layout require the table to end exactly at the end of the file.
  const auto file_size = static_cast<std::uint64_t>(facts.st_size);
  auto head =
      read_at(fd, 0, static_cast<std::size_t>(std::min<std::uint64_t>(file_size, kHeadBytes)));
  if (!head) return std::move(head).take_error();
  const std::optional<PeLayout> layout = read_pe_layout(*head, file_size);
  // A file that is no image, has no table, or has a table over 16 MiB is reported as having no
  // signature.
  if (!layout || layout->table_size > kLargestTable) return make_error(kNoSignature);

  // The first entry of the table: its length, revision and type, then the
  // signature (PKCS #7 SignedData).
  auto table = read_at(fd, layout->table_offset, static_cast<std::size_t>(layout->table_size));
  if (!table) return std::move(table).take_error();
  const std::vector<std::uint8_t>& entry = *table;
  if (entry.size() < 8) return make_error(kNoSignature);
  // The fields are little-endian. entry[3] is widened before the shift so the top byte cannot land
  // in an int's sign bit. E.g. bytes 08 02 00 00 give a length of 0x208, which is 520: the 8-byte
  // header plus 512 bytes of signature.
  const std::uint32_t length =
      entry[0] | entry[1] << 8 | entry[2] << 16 | static_cast<std::uint32_t>(entry[3]) << 24;
  const std::uint16_t revision = static_cast<std::uint16_t>(entry[4] | entry[5] << 8);
  const std::uint16_t type = static_cast<std::uint16_t>(entry[6] | entry[7] << 8);
  // The length must cover the header and fit in the table that was read. A short read at end of
  // file shrinks `entry`, so that case is also caught here.
  if (length < 8 || length > entry.size() || revision != kCertificateRevision ||
      type != kPkcsSignedData) {
    return make_error(kNoSignature);
  }
  const unsigned char* cursor = entry.data() + 8;
  // The signature is parsed from the bytes after the 8-byte header, up to the entry's stated
  // length, not from the whole table.
  Pkcs7 signature(d2i_PKCS7(nullptr, &cursor, length - 8));
  if (!signature || !PKCS7_type_is_signed(signature.get())) {
    return make_error("malformed signature: " + openssl_reason("not a signed message"));
  }
  // The inner content must be typed as indirect data and stored as a raw sequence, which
  // read_indirect_data then decodes.
  PKCS7* content = signature->d.sign->contents;
  if (content == nullptr || !has_oid(content->type, kIndirectDataOid) ||
      content->d.other == nullptr || content->d.other->type != V_ASN1_SEQUENCE) {
    return make_error("malformed signature: not an Authenticode signature");
  }
  const ASN1_STRING* signed_content = content->d.other->value.sequence;
  auto indirect = read_indirect_data(signed_content);
  if (!indirect) return std::move(indirect).take_error();

  auto hash = image_hash(fd, *layout, indirect->md);
  if (!hash) return std::move(hash).take_error();
  // The hash is compared before the signature is checked, so a changed image is reported as
  // changed even when the signature itself would verify.
  if (*hash != indirect->digest) return make_error("the file was changed after it was signed");

  // Exactly one signer info is required here, and exactly one signer certificate after
  // verification.
  if (sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(signature.get())) != 1) {
    return make_error("malformed signature: not exactly one signer");
  }
  Store store(X509_STORE_new());
  // Purpose ANY keeps chain verification from demanding a particular purpose; code signing is
  // checked on the signer alone further down.
  if (!store || X509_STORE_set_default_paths(store.get()) != 1 ||
      X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) != 1) {
    return make_error(openssl_reason("cannot read the system's trust store"));
  }
  // What was signed is the content's value, without its own tag and length.
  const unsigned char* value = signed_content->data;
  long value_length = 0;
  int tag = 0;
  int klass = 0;
  // ASN1_get_object sets the 0x80 bit on a parse error. On success `value` points past the tag and
  // length, and value_length counts the bytes that follow.
  if (ASN1_get_object(&value, &value_length, &tag, &klass, signed_content->length) & 0x80) {
    return make_error("malformed signed content");
  }
  Bio signed_bytes(BIO_new_mem_buf(value, static_cast<int>(value_length)));
  // With flags 0, PKCS7_verify checks both the signature over these bytes and the signer's chain
  // against the store. No extra certificates are passed, so the signer's certificate must come
  // from the message itself.
  if (!signed_bytes ||
      PKCS7_verify(signature.get(), nullptr, store.get(), signed_bytes.get(), nullptr, 0) != 1) {
    return make_error("the signature does not verify: " + openssl_reason("signature failure"));
  }
  // This stack borrows its certificates from `signature`, so `signer` stays valid only while
  // `signature` lives.
  Signers signers(PKCS7_get0_signers(signature.get(), nullptr, 0));
  if (!signers || sk_X509_num(signers.get()) != 1) {
    return make_error("malformed signature: not exactly one signer");
  }
  X509* signer = sk_X509_value(signers.get(), 0);
  // A certificate that names its uses must name code signing among them.
  if ((X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
      (X509_get_extended_key_usage(signer) & XKU_CODE_SIGN) == 0) {
    return make_error("the signing certificate is not meant for signing code");
  }
  return display_name(signer);
}

}  // namespace pelora::platform::openssl
