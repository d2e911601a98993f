#pragma once
// The floor's print_raw: read the call's JSON in one pass, then hand the
// ticket to a thread of its own that writes it to the printer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace floor_bench {

struct PrintRequest {
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::uint8_t> ticket;
};

// The arguments of a print_raw call (its JSON object), or nothing when the JSON does not hold
// them in the expected types and ranges. `json` must stay valid meanwhile.
std::optional<PrintRequest> read_print_request(std::string_view json);

// Connects, writes every byte and closes, on a new thread; `done` is called
// on that thread with an empty text on success, else the failure.
void send_ticket(PrintRequest request, std::function<void(std::string)> done);

}  // namespace floor_bench
