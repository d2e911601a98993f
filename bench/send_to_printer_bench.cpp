// A 512 KiB ticket from the blocking job to a printer: connect, write, close,
// against a loopback sink that reads everything.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "commands/printing/print_raw.h"

namespace {

// Accepts connections one after another and drains each to its end, like a
// printer that keeps up.
class LoopbackSink {
 public:
  // Binding to port 0 lets the kernel pick a free loopback port, read back through getsockname;
  // any failure throws before the serving thread starts.
  LoopbackSink() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(fd_, 64) != 0) {
      throw std::runtime_error("no loopback sink");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // serve polls with a 50 ms timeout, so it sees stop_ and the join returns once the current
  // connection is drained.
  ~LoopbackSink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  // One connection at a time, each read until end of stream or error, then closed.
  void serve() {
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
      pollfd watch{fd_, POLLIN, 0};
      if (::poll(&watch, 1, 50) != 1) continue;
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      while (::read(connection, buffer.data(), buffer.size()) > 0) {
      }
      ::close(connection);
    }
  }

  int fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The ticket is max_ticket_bytes of i modulo 256; the first failed send stops the run with its
// error, and real time is used since the work happens in the kernel and the sink thread.
void BM_SendToPrinter512KiB(benchmark::State& state) {
  const LoopbackSink sink;
  std::vector<std::uint8_t> ticket(pelora::commands::max_ticket_bytes);
  for (std::size_t i = 0; i < ticket.size(); ++i) ticket[i] = static_cast<std::uint8_t>(i);
  for (auto _ : state) {
    const auto sent = pelora::commands::send_to_printer("127.0.0.1", sink.port(), ticket);
    if (!sent) {
      state.SkipWithError(sent.error().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ticket.size()));
}
BENCHMARK(BM_SendToPrinter512KiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
