#pragma once
// The lookup window's navigation filter: it catches the capture script's
// sentinel address on the vendor's host, cancels it and passes the text the
// window's top document shows to the waiting lookup; otherwise it lets the
// window go only to about: addresses and, over HTTPS, to the tax authority's
// and the captcha service's hosts.

#include <string_view>

#include "commands/seniat/seniat_result_channel.h"
#include "platform/framework/app.h"

namespace pelora::commands {

inline constexpr std::string_view seniat_sentinel_path = "/__seniat";

// The filter owns the sending end; destroying the filter (with the window's
// web view) is what tells the waiting lookup that the window is gone.
// `field_id` is the search field the capture script fills.
platform::NavigationFilter filter_seniat_navigation(SeniatResultSender sender,
                                                    std::string_view field_id);

// `host` is `domain` itself or a name under it ("x." + domain). A bare
// suffix would admit hosts anyone can register, such as "evil" + domain.
bool is_host_within(std::string_view host, std::string_view domain);

}  // namespace pelora::commands
