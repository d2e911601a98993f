#pragma once
// One extra certificate authority, trusted only where the application asks
// for it (builds that run against local test servers). WebKitGTK cannot add
// an authority, so each server certificate that fails only for want of it is
// verified here and then allowed for its host.

#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <utility>

namespace pelora::platform::gtk {

class TlsTrust {
 public:
  TlsTrust(WebKitWebContext* context, std::string ca_file);

  // Handles a view's load-failed-with-tls-errors; true when the certificate
  // verified against the authority and the load was started again.
  bool retry_if_trusted(WebKitWebView* view, const char* failing_uri, GTlsCertificate* certificate);

 private:
  WebKitWebContext* context_;
  std::string ca_file_;
  // Retries made per (host, certificate PEM) pair. The permission reaches the
  // network process on its own channel, so the first retry can still lose the
  // race to it; after a few retries a failure is real, not a reason to reload
  // forever.
  std::map<std::pair<std::string, std::string>, int> retries_;
};

}  // namespace pelora::platform::gtk
