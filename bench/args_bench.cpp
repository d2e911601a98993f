// Reading print_raw's arguments from the largest ticket (a 1.9 MB JSON array
// of 524288 bytes), against the parse alone: simdjson's DOM parse of the same
// text (what reading cost before), and the engine's floor, measured at about
// 1.8 ms here for the page-side parse of that text.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/printing/print_raw.h"
#include "platform/args/args.h"

namespace {

using pelora::platform::ArgReader;
using pelora::platform::Payload;

std::string ticket_payload(std::size_t bytes) {
  std::string out = R"({"host":" 192.168.0.90 ","port":9100,"data":[)";
  for (std::size_t i = 0; i < bytes; ++i) {
    if (i) out += ',';
    out += std::to_string((i * 7) % 256);
  }
  return out + "]}";
}

const Payload& largest_ticket() {
  static const Payload payload{Payload::Kind::json,
                               ticket_payload(pelora::commands::max_ticket_bytes)};
  return payload;
}

void read_ticket(const Payload& payload) {
  ArgReader args("print_raw", payload);
  auto host = args.string("host");
  auto port = args.u16("port");
  auto data = args.bytes("data", pelora::commands::max_ticket_bytes);
  if (!host || !port || !data || data->over_limit) throw std::runtime_error("ticket not read");
  benchmark::DoNotOptimize(data->bytes.data());
}

// What the shell does for each ticket.
void BM_ReadLargestTicket(benchmark::State& state) {
  const Payload& payload = largest_ticket();
  for (auto _ : state) read_ticket(payload);
  state.SetBytesProcessed(state.iterations() * payload.text().size());
}
BENCHMARK(BM_ReadLargestTicket)->Unit(benchmark::kMillisecond);

// Each ticket on a thread of its own, as calls land on whichever worker runs
// them: the kept parser serves them all.
void BM_ReadLargestTicketOnFreshThreads(benchmark::State& state) {
  const Payload& payload = largest_ticket();
  for (auto _ : state) {
    std::thread reader([&] { read_ticket(payload); });
    reader.join();
  }
}
BENCHMARK(BM_ReadLargestTicketOnFreshThreads)->Unit(benchmark::kMillisecond);

// A small call, where the reader's fixed costs show.
void BM_ReadSmallCall(benchmark::State& state) {
  const Payload payload{Payload::Kind::json,
                        R"({"host":"192.168.0.90","port":9100,"data":[27,64]})"};
  for (auto _ : state) read_ticket(payload);
}
BENCHMARK(BM_ReadSmallCall)->Unit(benchmark::kMicrosecond);

// The way arguments were read before: a DOM parse of the whole text by a
// fresh parser, then a walk over the array.
void BM_DomParseAndWalkFreshParser(benchmark::State& state) {
  const simdjson::padded_string text(std::string(largest_ticket().text()));
  for (auto _ : state) {
    simdjson::dom::parser parser;
    simdjson::dom::element root = parser.parse(text);
    std::vector<std::uint8_t> bytes;
    for (auto item : root["data"].get_array()) bytes.push_back(std::uint64_t(item));
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_DomParseAndWalkFreshParser)->Unit(benchmark::kMillisecond);

// The parse alone: simdjson's structural indexing of the whole text, the
// floor under any reader built on it.
void BM_OnDemandIndexOnly(benchmark::State& state) {
  const simdjson::padded_string text(std::string(largest_ticket().text()));
  simdjson::ondemand::parser parser;
  for (auto _ : state) {
    auto document = parser.iterate(text);
    benchmark::DoNotOptimize(document.error());
  }
}
BENCHMARK(BM_OnDemandIndexOnly)->Unit(benchmark::kMillisecond);

// Resident anonymous memory after 20 tickets read one after another by four
// threads in turn, as by the runtime's workers, in KiB. Meaningful when run
// alone (--benchmark_filter=Resident), before any other read in the process.
void BM_ResidentMemoryAfterTickets(benchmark::State& state) {
  const auto rss_anon_kib = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    }
    return 0L;
  };
  const Payload& payload = largest_ticket();
  const long before = rss_anon_kib();
  for (auto _ : state) {
    std::mutex one_at_a_time;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
      readers.emplace_back([&] {
        for (int k = 0; k < 5; ++k) {
          const std::lock_guard turn(one_at_a_time);
          read_ticket(payload);
        }
      });
    }
    for (auto& reader : readers) reader.join();
  }
  state.counters["rss_anon_growth_kib"] = static_cast<double>(rss_anon_kib() - before);
}
BENCHMARK(BM_ResidentMemoryAfterTickets)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
