#pragma once
// seniat_lookup: looks a taxpayer up on the tax portal in the window
// "seniat", where the user types the captcha, and answers the page text the
// capture script sent back, still percent-encoded.

#include <chrono>
#include <string_view>

#include "platform/framework/invocation.h"
#include "platform/runtime/runtime.h"

namespace pelora::commands {

inline constexpr std::chrono::milliseconds seniat_reopen_delay{300};

inline constexpr std::string_view seniat_format_text =
    "Ese RIF o cédula no tiene el formato correcto.";
inline constexpr std::string_view seniat_address_text = "Dirección no válida.";
inline constexpr std::string_view seniat_window_failed_text =
    "No se pudo abrir la ventana del SENIAT: ";

// Reads `kind` and `value`, checks the number, closes an earlier lookup
// window, opens its own, waits on the blocking pool for the captured text and
// answers it, or the reason in Spanish.
platform::Task seniat_lookup(platform::Invocation invocation);

}  // namespace pelora::commands
