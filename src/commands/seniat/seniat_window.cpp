#include "commands/seniat/seniat_window.h"

#include <future>
#include <utility>

#include "config/endpoints.h"

namespace pelora::commands {

std::string seniat_page_url() {
  return "https://" + std::string(config::tax_portal_host) + "/BuscaRif/BuscaRif.jsp";
}

platform::WindowSpec seniat_window_spec(std::string start_url) {
  platform::WindowSpec spec;
  spec.label = seniat_window_label;
  spec.url = std::move(start_url);
  spec.title = seniat_window_title;
  spec.width = 560;
  spec.height = 720;
  spec.always_on_top = true;
  spec.center = true;
  return spec;
}

platform::WebViewOptions seniat_web_view_options(std::string capture_script,
                                                 platform::NavigationFilter filter) {
  platform::WebViewOptions options;
  options.init_scripts.push_back(
      platform::InitScript{std::move(capture_script), /*main_frame_only=*/true});
  options.navigation_filter = std::move(filter);
  options.page_api = false;
  return options;
}

platform::Result<std::shared_ptr<platform::Window>> build_window_on_main(
    const platform::AppHandle& app, platform::WindowSpec spec, platform::WebViewOptions options) {
  using Built = platform::Result<std::shared_ptr<platform::Window>>;
  auto promise = std::make_shared<std::promise<Built>>();
  std::future<Built> outcome = promise->get_future();
  // The options hold the filter, which is move-only in spirit: they travel in
  // a shared box so that the posted task stays copyable.
  auto request = std::make_shared<std::pair<platform::WindowSpec, platform::WebViewOptions>>(
      std::move(spec), std::move(options));
  const bool posted = app.with([&promise, &request](platform::App& running) {
    // The task alone holds the promise: dropped unrun, it breaks it, and the
    // wait below ends. The application runs its own tasks only while it runs
    // its loop, so the task may hold on to it.
    running.run_on_main([&running, built = std::move(promise), request] {
      built->set_value(running.create_window(request->first, std::move(request->second)));
    });
  });
  if (posted) {
    try {
      return outcome.get();
    } catch (const std::future_error&) {
      // The event loop dropped the request unrun: it is shutting down.
    }
  }
  return platform::make_error(std::string(seniat_app_closing_text));
}

}  // namespace pelora::commands
