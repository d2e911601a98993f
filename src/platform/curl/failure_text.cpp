#include "platform/curl/failure_text.h"

namespace pelora::platform::curl {

std::string_view failure_kind(CURLcode code, const TransferFacts& facts) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Dns Failed";
    case CURLE_URL_MALFORMAT:
      return "Bad URL";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Unknown Scheme";
    case CURLE_TOO_MANY_REDIRECTS:
      return "Too Many Redirects";
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return "Connection Failed";
    case CURLE_OPERATION_TIMEDOUT:
      // Running out of time before the server was reached is a failed
      // connection; afterwards it is a failed read like any other.
      return facts.connected ? "Network Error" : "Connection Failed";
    case CURLE_WEIRD_SERVER_REPLY:
      return facts.status_read ? "Bad Header" : "Bad Status";
    default:
      return "Network Error";
  }
}

}  // namespace pelora::platform::curl
