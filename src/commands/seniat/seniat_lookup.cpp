#include "commands/seniat/seniat_lookup.h"

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "commands/seniat/seniat_capture_script.h"
#include "commands/seniat/seniat_navigation_filter.h"
#include "commands/seniat/seniat_result_channel.h"
#include "commands/seniat/seniat_wait.h"
#include "commands/seniat/seniat_window.h"
#include "commands/seniat/taxpayer_id.h"
#include "platform/args/args.h"
#include "platform/text/json.h"
#include "platform/url/url.h"

namespace pelora::commands {
namespace {

using platform::make_error;
using platform::Result;

struct LookupRequest {
  std::string kind;
  std::string value;
};

Result<LookupRequest> read_lookup_request(const platform::Invocation& invocation) {
  platform::ArgReader args(invocation.command(), invocation.payload());
  auto kind = args.string("kind");
  if (!kind) return std::move(kind).take_error();
  auto value = args.string("value");
  if (!value) return std::move(value).take_error();
  if (!validate_taxpayer_id(*kind, *value)) return make_error(std::string(seniat_format_text));
  return LookupRequest{std::move(*kind), std::move(*value)};
}

// An earlier lookup's window gives way; the pause lets its close go through
// before this lookup builds a window under the same label. The application
// may end during the pause: it is reached again only through the handle.
void close_earlier_window(const platform::AppHandle& app) {
  std::shared_ptr<platform::Window> earlier;
  app.with([&earlier](platform::App& running) { earlier = running.window(seniat_window_label); });
  if (!earlier) return;
  static_cast<void>(earlier->close());
  std::this_thread::sleep_for(seniat_reopen_delay);
}

// What the blocking job hands back: the wait's own outcome, kept apart from
// a failure of the job itself.
struct WaitEnded {
  Result<std::string> outcome;
};

}  // namespace

platform::Task seniat_lookup(platform::Invocation invocation) {
  const platform::AppHandle app = invocation.app();
  auto request = read_lookup_request(invocation);
  if (!request) {
    invocation.reject(std::move(request).take_error().text);
    co_return;
  }
  close_earlier_window(app);

  const std::string_view field_id = seniat_search_field_id(request->kind);
  std::string script = seniat_capture_script(field_id, request->value);
  SeniatResultChannel channel = make_seniat_result_channel();
  const std::string page_url = seniat_page_url();
  if (!platform::parse_url(page_url)) {
    invocation.reject(std::string(seniat_address_text));
    co_return;
  }
  auto built = build_window_on_main(
      app, seniat_window_spec(page_url),
      seniat_web_view_options(std::move(script),
                              filter_seniat_navigation(std::move(channel.sender), field_id)));
  if (!built) {
    invocation.reject(std::string(seniat_window_failed_text) + built.error());
    co_return;
  }
  // This lookup keeps its own window: it must never close a later lookup's
  // window that happens to bear the same label.
  std::shared_ptr<platform::Window> window = std::move(*built);

  auto wait = [results = std::move(channel.receiver), window]() mutable {
    return WaitEnded{
        wait_for_seniat_result(std::move(results), std::move(window), steady_monotonic_clock())};
  };
  auto waited = co_await platform::run_blocking(wait);
  if (!waited) {
    invocation.reject(std::move(waited).take_error().text);
    co_return;
  }
  static_cast<void>(window->close());
  window.reset();
  Result<std::string>& outcome = waited->outcome;
  if (outcome) {
    invocation.resolve(platform::Json::string(*outcome));
  } else {
    invocation.reject(std::move(outcome).take_error().text);
  }
}

}  // namespace pelora::commands
