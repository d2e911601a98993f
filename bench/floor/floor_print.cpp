/*
 * Reads a print_raw call's JSON arguments and writes the ticket to a printer over TCP.
 * read_print_request parses through one process-wide on-demand parser and turns host, port and
 * data into a PrintRequest, refusing any value of the wrong type or range. send_ticket then moves
 * the request onto a detached thread, where write_ticket connects, sends every byte and closes,
 * and the thread hands the result text to the caller's callback.
 */
#include "floor_print.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <simdjson.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace floor_bench {
namespace {

// Largest accepted ticket, in bytes: a data array of exactly 524288 elements is read, one element
// more refuses the whole call.
constexpr std::size_t kMaxTicketBytes = 524288;

// One parser for the whole process, used on the main thread only, so its
// buffers are sized once for the largest call and then reused.
simdjson::ondemand::parser& parser() {
  static simdjson::ondemand::parser instance;
  return instance;
}

// Owns one descriptor and closes it on destruction unless it is negative, so each early return in
// write_ticket closes the socket; copying is deleted so it is never closed twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string write_ticket(const PrintRequest& request) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(request.port);
  if (::inet_pton(AF_INET, request.host.c_str(), &address.sin_addr) != 1) return "bad address";
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return std::strerror(errno);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::strerror(errno);
  }
  std::size_t sent = 0;
  while (sent < request.ticket.size()) {
    const ssize_t n = ::send(socket.get(), request.ticket.data() + sent,
                             request.ticket.size() - sent, MSG_NOSIGNAL);
    // MSG_NOSIGNAL keeps a peer that hangs up from raising SIGPIPE; an interrupted send is
    // retried, and a zero or failing send ends the write.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::strerror(errno);
    sent += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::optional<PrintRequest> read_print_request(std::string_view json) {
  simdjson::padded_string padded(json);
  simdjson::ondemand::document document;
  if (parser().iterate(padded).get(document) != simdjson::SUCCESS) return std::nullopt;
  simdjson::ondemand::object arguments;
  if (document.get_object().get(arguments) != simdjson::SUCCESS) return std::nullopt;
  PrintRequest request;
  std::string_view host;
  std::uint64_t port = 0;
  simdjson::ondemand::array data;
  // Fields are looked up unordered, so key order in the object does not matter; a port of 65536 or
  // more is refused before the cast to 16 bits.
  if (arguments.find_field_unordered("host").get_string().get(host) != simdjson::SUCCESS ||
      arguments.find_field_unordered("port").get_uint64().get(port) != simdjson::SUCCESS ||
      port > 65535 ||
      arguments.find_field_unordered("data").get_array().get(data) != simdjson::SUCCESS) {
    return std::nullopt;
  }
  request.host = host;
  request.port = static_cast<std::uint16_t>(port);
  for (auto element : data) {
    std::uint64_t byte = 0;
    // The size test comes before the push, so the 524289th element fails while the 524288th is
    // kept.
    if (element.get_uint64().get(byte) != simdjson::SUCCESS || byte > 255 ||
        request.ticket.size() == kMaxTicketBytes) {
      return std::nullopt;
    }
    request.ticket.push_back(static_cast<std::uint8_t>(byte));
  }
  return request;
}

void send_ticket(PrintRequest request, std::function<void(std::string)> done) {
  // The request is moved into the thread and the thread is detached, so `done` runs on that thread
  // after the caller has returned.
  std::thread([request = std::move(request), done = std::move(done)] {
    done(write_ticket(request));
  }).detach();
}

}  // namespace floor_bench
