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
    platform::App& app, platform::WindowSpec spec, platform::WebViewOptions options) {
  using Built = platform::Result<std::shared_ptr<platform::Window>>;
  auto built = std::make_shared<std::promise<Built>>();
  std::future<Built> outcome = built->get_future();
  // The options hold the filter, which is move-only in spirit: they travel in
  // a shared box so that the posted task stays copyable.
  auto request = std::make_shared<std::pair<platform::WindowSpec, platform::WebViewOptions>>(
      std::move(spec), std::move(options));
  app.run_on_main([&app, built, request] {
    built->set_value(app.create_window(request->first, std::move(request->second)));
  });
  try {
    return outcome.get();
  } catch (const std::future_error&) {
    // The event loop dropped the request unrun: it is shutting down.
    return platform::make_error("the application is closing");
  }
}

}  // namespace pelora::commands
