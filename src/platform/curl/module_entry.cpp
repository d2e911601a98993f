// The exported face of the HTTPS client module (platform/http_client_module.h).

#include "platform/curl/curl_http_get.h"
#include "platform/http_client_module.h"
#include "platform/openssl/authenticode.h"

extern "C" __attribute__((visibility("default"))) const pelora::platform::HttpClientModule*
pelora_http_client_module() {
  static constexpr pelora::platform::HttpClientModule module{
      &pelora::platform::curl::curl_http_get, &pelora::platform::openssl::verified_signer};
  return &module;
}
