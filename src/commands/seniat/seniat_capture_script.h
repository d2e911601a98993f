#pragma once
// The scripts of the lookup window. The page script, on the tax portal's
// lookup page, fills in the number and focuses the captcha field; once a page
// shows a RIF followed by more text, it sends the window to the vendor's
// sentinel address, where the window's navigation filter picks it up. The
// reader takes that text from the window's top document for the filter.

#include <string>
#include <string_view>

namespace pelora::commands {

// `field_id` ("p_rif" or "p_cedula") and `number` are inserted as they are:
// the caller passes only checked values (letters VEJGPC and ASCII digits).
std::string seniat_capture_script(std::string_view field_id, std::string_view number);

// An expression, run in the window's top document in a script world of the
// shell's own: on a page of the tax portal over HTTPS with the search field
// `field_id`, the text the page script captures there (from the first RIF
// followed by more text, at most 900 UTF-16 units, percent-encoded as by
// encodeURIComponent); null anywhere else.
std::string seniat_result_reader_script(std::string_view field_id);

}  // namespace pelora::commands
