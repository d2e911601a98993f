#pragma once
// The page script of the lookup window: on the tax portal's lookup page it
// fills in the number and focuses the captcha field; once a page shows a RIF
// followed by more text, it sends that text, percent-encoded, to the vendor's
// sentinel address, where the window's navigation filter picks it up.

#include <string>
#include <string_view>

namespace pelora::commands {

// `field_id` ("p_rif" or "p_cedula") and `number` are inserted as they are:
// the caller passes only checked values (letters VEJGPC and ASCII digits).
std::string seniat_capture_script(std::string_view field_id, std::string_view number);

}  // namespace pelora::commands
