/*
 * Gives each OpenSSL object type used here a std::unique_ptr alias whose deleter calls the
 * matching free function, so every return path releases what was created. Most aliases share the
 * Freer template, while the stack types need deleters of their own.
 */
#pragma once
// Ownership of OpenSSL's objects: each freed exactly once.

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>

namespace pelora::platform::openssl {

// The free function is a template argument, so the deleter holds no state and the pointer stays
// pointer-sized.
template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* object) const {
    Free(object);
  }
};

using Pkcs7 = std::unique_ptr<PKCS7, Freer<PKCS7_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO_free>>;
using Store = std::unique_ptr<X509_STORE, Freer<X509_STORE_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX_free>>;
using X509Sig = std::unique_ptr<X509_SIG, Freer<X509_SIG_free>>;

struct OpenSslFree {
  void operator()(void* memory) const { OPENSSL_free(memory); }
};
using Utf8Text = std::unique_ptr<unsigned char, OpenSslFree>;

struct TypeStackFree {
  void operator()(STACK_OF(ASN1_TYPE) * stack) const {
    // Frees each element and then the stack, because the parsed sequence owns its items.
    sk_ASN1_TYPE_pop_free(stack, ASN1_TYPE_free);
  }
};
using Asn1Sequence = std::unique_ptr<STACK_OF(ASN1_TYPE), TypeStackFree>;

// PKCS7_get0_signers' stack holds certificates it does not own.
struct CertificateStackFree {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using Signers = std::unique_ptr<STACK_OF(X509), CertificateStackFree>;

}  // namespace pelora::platform::openssl
