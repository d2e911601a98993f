/*
 * Retries a load that failed on TLS if its certificate verifies against an extra authority read
 * from a file. retry_if_trusted checks the certificate for the failing address's host and port and
 * then allows it for that host in the web context. It schedules a reload after a delay that grows
 * with the retries counted for that host and certificate, and stops once kMaxRetries is reached.
 */
#include "platform/gtk/tls_trust.h"

#include <gio/gio.h>

#include <cstdio>
#include <memory>

#include "platform/gtk/glib_ptr.h"

namespace pelora::platform::gtk {
namespace {
constexpr int kMaxRetries = 4;
}  // namespace

TlsTrust::TlsTrust(WebKitWebContext* context, std::string ca_file)
    : context_(context), ca_file_(std::move(ca_file)) {}

bool TlsTrust::retry_if_trusted(WebKitWebView* view, const char* failing_uri,
                                GTlsCertificate* certificate) {
  if (!failing_uri || !certificate) return false;
  GError* raw_error = nullptr;
  GUri* raw_uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, &raw_error);
  GErrorPtr error(raw_error);
  if (!raw_uri) return false;
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(raw_uri, &g_uri_unref);
  const char* host = g_uri_get_host(uri.get());
  if (!host) return false;
  int port = g_uri_get_port(uri.get());
  if (port < 0) port = 443;

  raw_error = nullptr;
  // The authority file is read again on every failure, so a replaced file counts from the next
  // one.
  GObjectPtr<GTlsCertificate> authority(
      g_tls_certificate_new_from_file(ca_file_.c_str(), &raw_error));
  error.reset(raw_error);
  if (!authority) {
    std::fprintf(stderr, "cannot read trusted certificate authority %s: %s\n", ca_file_.c_str(),
                 error ? error->message : "unknown error");
    return false;
  }
  GObjectPtr<GSocketConnectable> identity(g_network_address_new(host, static_cast<guint16>(port)));
  const GTlsCertificateFlags problems =
      g_tls_certificate_verify(certificate, identity.get(), authority.get());
  // Any flag blocks the retry, including an expired certificate or a name mismatch, not only an
  // unknown issuer.
  if (problems != 0) return false;

  char* raw_pem = nullptr;
  g_object_get(certificate, "certificate-pem", &raw_pem, nullptr);
  GCharPtr pem(raw_pem);
  // operator[] starts an unseen pair at zero; a certificate without PEM counts under an empty
  // string.
  int& retries = retries_[std::make_pair(std::string(host), std::string(pem ? pem.get() : ""))];
  // With kMaxRetries 4, the reloads wait 50, 100, 150 and 200 ms; the fifth failure returns false
  // and the load stays failed.
  if (retries == kMaxRetries) return false;
  ++retries;

  webkit_web_context_allow_tls_certificate_for_host(context_, certificate, host);
  // Give the permission a head start that grows with each retry.
  struct Retry {
    GObjectPtr<WebKitWebView> view;
    std::string uri;
  };
  auto retry = std::make_unique<Retry>(Retry{retain(view), failing_uri});
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50u * static_cast<guint>(retries),
      [](gpointer data) -> gboolean {
        auto* r = static_cast<Retry*>(data);
        webkit_web_view_load_uri(r->view.get(), r->uri.c_str());
        return G_SOURCE_REMOVE;
      },
      retry.release(), [](gpointer data) { std::unique_ptr<Retry>(static_cast<Retry*>(data)); });
  return true;
}

}  // namespace pelora::platform::gtk
