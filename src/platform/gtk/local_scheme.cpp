/*
 * Serves the local asset scheme from an AssetProvider and decides which addresses belong to it.
 * register_local_scheme gives the web context a heap SchemeState that the context owns and frees
 * through delete_scheme_state. handle_request passes each request's path to serve_asset and turns
 * the AssetResponse into an in-memory stream response with status, content type and a matching
 * Content-Type header. is_local_url and resolve_start_url classify and complete addresses against
 * the scheme.
 */
#include "platform/gtk/local_scheme.h"

#include <libsoup/soup.h>

#include <cctype>

#include "platform/gtk/glib_ptr.h"

namespace pelora::platform::gtk {
namespace {

// A provider with no files, so that an application without assets still
// answers local requests (with the protocol's "not found" page).
class NoAssets final : public AssetProvider {
 public:
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view) const override {
    return std::nullopt;
  }
  std::vector<std::string> csp_hashes_for_page(std::string_view) const override { return {}; }
};

struct SchemeState {
  std::shared_ptr<const AssetProvider> assets;
};

// The temporary unique_ptr deletes the state as the statement ends.
void delete_scheme_state(gpointer data) {
  std::unique_ptr<SchemeState>(static_cast<SchemeState*>(data));
}

// Only 200 has its own phrase; every other status gets the same one.
const char* reason_phrase(int status) { return status == 200 ? "OK" : "Internal Server Error"; }

void handle_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const SchemeState*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request with no path is served as the empty path.
  AssetResponse answer = serve_asset(*state->assets, path ? path : "");

  const gsize size = answer.body.size();
  // g_bytes_new copies the body, so the stream outlives answer.
  GBytesPtr bytes(g_bytes_new(answer.body.data(), size));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        reason_phrase(answer.status));
  // Pages are always handed over as UTF-8 text, so say so rather than let
  // the engine guess from the document.
  std::string content_type = answer.mime_type;
  // Only exact matches get the charset, so a type that already carries parameters is left as it
  // is.
  if (content_type == "text/html" || content_type == "text/plain") {
    content_type += "; charset=utf-8";
  }
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // Also as a header, so that page scripts reading the response see it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

bool has_scheme(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (size_t i = 1; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

void register_local_scheme(WebKitWebContext* context, std::shared_ptr<const AssetProvider> assets) {
  // A null provider is replaced by NoAssets, so every request is still answered.
  if (!assets) assets = std::make_shared<NoAssets>();
  auto state = std::make_unique<SchemeState>(SchemeState{std::move(assets)});
  webkit_web_context_register_uri_scheme(context, kLocalScheme, handle_request, state.release(),
                                         delete_scheme_state);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLocalScheme);
}

bool is_local_url(std::string_view url) {
  constexpr std::string_view prefix = "app:";
  if (url.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
  }
  return true;
}

std::string resolve_start_url(std::string_view url) {
  if (has_scheme(url)) return std::string(url);
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  return std::string(kLocalOrigin) + "/" + std::string(url);
}

}  // namespace pelora::platform::gtk
