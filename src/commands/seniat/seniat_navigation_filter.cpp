#include "commands/seniat/seniat_navigation_filter.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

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

void send_captured(GuardedSender& guarded, const platform::Url& url) {
  std::lock_guard lock(guarded.mutex);
  if (guarded.poisoned) return;
  try {
    // A late capture, after the lookup stopped waiting, is simply dropped.
    static_cast<void>(guarded.sender.send(url.has_fragment ? url.fragment : std::string()));
  } catch (...) {
    guarded.poisoned = true;
  }
}

}  // namespace

bool is_host_within(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

platform::NavigationFilter filter_seniat_navigation(SeniatResultSender sender) {
  // Shared because the framework's filter type must be copyable; the
  // framework keeps the one copy, so the sender still dies with the view.
  auto guarded = std::make_shared<GuardedSender>(std::move(sender));
  return [guarded](const platform::Url& url) {
    if (url.host == config::vendor_host && url.path == seniat_sentinel_path) {
      send_captured(*guarded, url);
      return NavigationDecision::cancel;
    }
    if (url.scheme == "about") return NavigationDecision::allow;
    if (is_host_within(url.host, config::tax_authority_domain) ||
        is_host_within(url.host, config::captcha_service_domain)) {
      return NavigationDecision::allow;
    }
    return NavigationDecision::cancel;
  };
}

}  // namespace pelora::commands
