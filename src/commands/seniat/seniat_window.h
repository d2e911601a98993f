#pragma once
// The taxpayer-lookup window "seniat": the tax portal's lookup page, always on
// top and centred, with the capture script and the navigation filter and
// without the page API, so its pages can reach no native command.

#include <memory>
#include <string>
#include <string_view>

#include "platform/framework/app.h"
#include "platform/framework/result.h"

namespace pelora::commands {

inline constexpr std::string_view seniat_window_label = "seniat";
inline constexpr std::string_view seniat_window_title =
    "SENIAT \u00B7 escribe las letras del recuadro y pulsa Buscar";

// "https://" + tax_portal_host + "/BuscaRif/BuscaRif.jsp"
std::string seniat_page_url();

platform::WindowSpec seniat_window_spec(std::string start_url);
platform::WebViewOptions seniat_web_view_options(std::string capture_script,
                                                 platform::NavigationFilter filter);

inline constexpr std::string_view seniat_app_closing_text = "the application is closing";

// Builds the window on the main thread and waits for the outcome there; the
// calling thread must not be the main thread. Fails with
// seniat_app_closing_text when the application is gone or its event loop
// will not run the build any more.
platform::Result<std::shared_ptr<platform::Window>> build_window_on_main(
    const platform::AppHandle& app, platform::WindowSpec spec, platform::WebViewOptions options);

}  // namespace pelora::commands
