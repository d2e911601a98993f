// Every address the lookup window may be sent to. What the filter lets
// through is an about: page or, over HTTPS, a host of the tax authority or of
// the captcha service; the sentinel is always cancelled, has the window's top
// document read and hands over exactly what that document shows, never the
// address's own text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/seniat/seniat_navigation_filter.h"
#include "commands/seniat/seniat_result_channel.h"
#include "config/endpoints.h"
#include "fuzz_check.h"
#include "platform/url/url.h"

namespace {

bool within(std::string_view host, std::string_view domain) {
  return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                            host[host.size() - domain.size() - 1] == '.');
}

// Answers every read at once with the same text.
class ShowingTopDocument final : public pelora::platform::TopDocument {
 public:
  void read(std::string, std::function<void(std::optional<std::string>)> done) override {
    ++reads;
    done(std::string(kShown));
  }
  static constexpr std::string_view kShown = "J123456789%20SHOWN";
  int reads = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  const auto url = platform::parse_url(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!url) return 0;

  auto channel = commands::make_seniat_result_channel();
  auto filter = commands::filter_seniat_navigation(std::move(channel.sender), "p_rif");
  ShowingTopDocument top;
  const auto decision = filter(platform::Navigation{*url, top});

  const bool sentinel = url->host == config::vendor_host && url->path == "/__seniat";
  auto received = channel.receiver->receive_for(std::chrono::milliseconds(0));
  if (sentinel) {
    FUZZ_CHECK(decision == platform::NavigationDecision::cancel);
    FUZZ_CHECK(top.reads == 1);
    FUZZ_CHECK(received.kind == commands::SeniatReceive::Kind::text);
    FUZZ_CHECK(received.text == ShowingTopDocument::kShown);
  } else {
    FUZZ_CHECK(top.reads == 0);
    FUZZ_CHECK(received.kind != commands::SeniatReceive::Kind::text);
  }
  if (decision == platform::NavigationDecision::allow) {
    FUZZ_CHECK(url->scheme == "about" ||
               (url->scheme == "https" && (within(url->host, config::tax_authority_domain) ||
                                           within(url->host, config::captcha_service_domain))));
  }
  return 0;
}
