#include "commands/seniat/seniat_navigation_filter.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "commands/seniat/seniat_capture_script.h"
#include "config/endpoints.h"

namespace pelora::commands {
namespace {

using platform::NavigationDecision;

// The sending end behind its lock. A send that failed half-way (it threw)
// leaves the lock poisoned: later captures are not sent at all.
struct GuardedSender {
  explicit GuardedSender(SeniatResultSender s) : sender(std::move(s)) {}
  std::mutex mutex;
  SeniatResultSender sender;
  bool poisoned = false;
};

void send_captured(GuardedSender& guarded, std::string text) {
  std::lock_guard lock(guarded.mutex);
  if (guarded.poisoned) return;
  try {
    // A late capture, after the lookup stopped waiting, is simply dropped.
    static_cast<void>(guarded.sender.send(std::move(text)));
  } catch (...) {
    guarded.poisoned = true;
  }
}

bool is_sentinel(const platform::Url& url) {
  return url.host == config::vendor_host && url.path == seniat_sentinel_path;
}

// Plain HTTP would let anyone on the way show the window a page of their own.
bool is_lookup_site(const platform::Url& url) {
  return url.scheme == "https" && (is_host_within(url.host, config::tax_authority_domain) ||
                                   is_host_within(url.host, config::captcha_service_domain));
}

}  // namespace

bool is_host_within(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

platform::NavigationFilter filter_seniat_navigation(SeniatResultSender sender,
                                                    std::string_view field_id) {
  // Shared because the framework's filter type must be copyable; the
  // framework keeps the one copy, so the sender still dies with the view.
  auto guarded = std::make_shared<GuardedSender>(std::move(sender));
  return [guarded,
          reader = seniat_result_reader_script(field_id)](const platform::Navigation& navigation) {
    if (is_sentinel(navigation.url)) {
      // Any frame of the window can go to the sentinel, the captcha
      // service's among them, and the engine does not say which one did: the
      // text is taken from the top document itself, never from the address.
      navigation.top_document.read(
          reader, [weak = std::weak_ptr<GuardedSender>(guarded)](std::optional<std::string> text) {
            // A window gone meanwhile took the sending end with it.
            if (auto alive = weak.lock(); alive && text) send_captured(*alive, std::move(*text));
          });
      return NavigationDecision::cancel;
    }
    if (navigation.url.scheme == "about") return NavigationDecision::allow;
    if (is_lookup_site(navigation.url)) return NavigationDecision::allow;
    return NavigationDecision::cancel;
  };
}

}  // namespace pelora::commands
