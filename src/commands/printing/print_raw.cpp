#include "commands/printing/print_raw.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/args/args.h"
#include "platform/text/json.h"
#include "platform/tcp.h"

namespace pelora::commands {
namespace {

using platform::make_error;
using platform::Result;

constexpr std::size_t kMaxDottedQuadLength = 15;

struct PrintJob {
  std::string host;  // as the page sent it, blanks included
  std::uint16_t port;
  std::vector<std::uint8_t> ticket;
};

// The arguments, in the order they are read, then the checks in the order
// that decides which sentence a page sees first.
Result<PrintJob> read_print_job(const platform::Invocation& invocation) {
  platform::ArgReader args(invocation.command(), invocation.payload());
  auto host = args.string("host");
  if (!host) return std::move(host).take_error();
  auto port = args.u16("port");
  if (!port) return std::move(port).take_error();
  // An over-long ticket is known by its 524289th byte, but answered only
  // after the checks that come before the size check.
  auto ticket = args.bytes("data", max_ticket_bytes);
  if (!ticket) return std::move(ticket).take_error();

  const std::string_view trimmed = trim_white_space(*host);
  const auto address =
      trimmed.size() <= kMaxDottedQuadLength ? parse_dotted_quad(trimmed) : std::nullopt;
  if (!address) {
    return make_error("La dirección " + *host + " no es válida. Ejemplo: 192.168.0.90");
  }
  if (!is_pharmacy_network_address(*address)) {
    return make_error(
        "La impresora debe estar en la red de la farmacia (por ejemplo 192.168.0.90).");
  }
  if (!is_printer_port(*port)) {
    return make_error("Ese puerto no es de impresora. El normal es 9100.");
  }
  if (ticket->over_limit) return make_error("El ticket es demasiado grande.");
  return PrintJob{std::move(*host), *port, std::move(ticket->bytes)};
}

}  // namespace

bool is_pharmacy_network_address(const Ipv4Address& address) {
  return address[0] == 10 || (address[0] == 172 && (address[1] & 0xF0) == 16) ||
         (address[0] == 192 && address[1] == 168);
}

bool is_printer_port(std::uint16_t port) {
  return (port >= 9100 && port <= 9109) || port == 515 || port == 631;
}

platform::Task print_raw(platform::Invocation invocation) {
  auto job = read_print_job(invocation);
  if (!job) {
    invocation.reject(std::move(job).take_error().text);
    co_return;
  }
  invocation.release_payload();
  // The job owns the ticket (the only copy) and frees it on the pool thread.
  auto send = [print = std::move(*job)] {
    return send_to_printer(print.host, print.port, print.ticket);
  };
  auto sent = co_await platform::run_blocking(send);
  if (sent) {
    invocation.resolve(platform::Json::null());
  } else {
    invocation.reject(std::move(sent).take_error().text);
  }
}

Result<void> send_to_printer(std::string_view host, std::uint16_t port,
                             std::span<const std::uint8_t> ticket) {
  auto addresses = platform::tcp::resolve(trim_white_space(host), port);
  if (!addresses || addresses->empty()) {
    return make_error("La dirección " + std::string(host) + " no es válida.");
  }
  // Only the first address is ever tried: one call, at most one connection.
  auto connection = platform::tcp::Connection::connect(addresses->front(), printer_connect_timeout);
  if (!connection) {
    return make_error("No hay respuesta de la impresora en " + std::string(host) + ":" +
                      std::to_string(port) + ". ¿Está encendida y en la misma red?");
  }
  // Without the time-out a stalled printer blocks longer, but the ticket still
  // goes out; nothing to report.
  static_cast<void>(connection->set_send_timeout(printer_write_timeout));
  if (auto written = connection->write_all(ticket); !written) {
    return make_error("La impresora cortó la conexión: " + written.error());
  }
  return platform::success();
}

}  // namespace pelora::commands
