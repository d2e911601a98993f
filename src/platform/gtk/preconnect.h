#pragma once
// Opens a connection to a server that a window's page is about to go to, so
// that the navigation finds it ready instead of waiting for the name lookup,
// the TCP handshake and the TLS handshake after the page has asked.

#include <webkit2/webkit2.h>

#include <string>

namespace pelora::platform::gtk {

// Main thread. `address` is an http or https address; anything else is left
// alone. No request is sent and nothing is loaded: the engine only connects,
// in the network session that `view`'s pages use.
void preconnect(WebKitWebView* view, const std::string& address);

}  // namespace pelora::platform::gtk
