#pragma once
// Canonical forms of the fixed text in each component of a URL pattern, so
// that a pattern compares with URLs as the URL parser writes them: protocol
// and host in lower case, reserved characters percent-encoded per component.

#include <string>
#include <string_view>

#include "platform/framework/result.h"
#include "platform/patterns/url_pattern.h"

namespace pelora::platform::url_pattern_detail {

// Fails with a description when the text cannot occur in that component.
Result<std::string> canonicalize_fixed_text(UrlComponent component, std::string_view text,
                                            bool special_pathname);

}  // namespace pelora::platform::url_pattern_detail
