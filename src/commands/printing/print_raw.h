#pragma once
// print_raw: sends a receipt, byte for byte, to a network receipt printer of
// the pharmacy's local network over one new TCP connection.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "commands/printing/ipv4_text.h"
#include "platform/framework/invocation.h"
#include "platform/framework/result.h"
#include "platform/runtime/runtime.h"

namespace pelora::commands {

inline constexpr std::size_t max_ticket_bytes = 524288;
inline constexpr std::chrono::milliseconds printer_connect_timeout{3000};
inline constexpr std::chrono::milliseconds printer_write_timeout{5000};

// Reads `host`, `port` and `data`, checks them, sends the ticket from the
// blocking pool and answers null or the reason in Spanish.
platform::Task print_raw(platform::Invocation invocation);

// The blocking part: one connection to (trimmed `host`, `port`), the whole
// ticket written, closed. Messages quote `host` as the page sent it.
platform::Result<void> send_to_printer(std::string_view host, std::uint16_t port,
                                       std::span<const std::uint8_t> ticket);

// 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16.
bool is_pharmacy_network_address(const Ipv4Address& address);

// 9100 to 9109, 515 and 631.
bool is_printer_port(std::uint16_t port);

}  // namespace pelora::commands
