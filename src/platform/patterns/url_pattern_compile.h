#pragma once
// Compiling one component's pattern text; shared by the constructor-string
// splitter, which needs the protocol compiled to tell how to read the rest.

#include <string_view>

#include "platform/patterns/url_pattern.h"

namespace pelora::platform::url_pattern_detail {

// `special_pathname` selects the path rules of special schemes ("/"
// separated segments) over those of opaque paths; other components ignore it.
Result<UrlPattern::Component> compile_component(UrlComponent component, std::string_view text,
                                                bool special_pathname);

// Whether the compiled protocol pattern matches one of the special schemes
// (ftp, file, http, https, ws, wss).
bool matches_special_scheme(const UrlPattern::Component& protocol);

// Refuses text outside printable ASCII, which the pattern rules here do not
// canonicalise.
Result<void> check_supported_characters(std::string_view text);

}  // namespace pelora::platform::url_pattern_detail
