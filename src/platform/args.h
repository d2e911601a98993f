#pragma once
// Reading a command's arguments by key, with the bridge's own error texts:
//   invalid args `key` for command `name`: <reason>
// where the reason is "command <name> missing required key <key>", the
// bytes-payload text, or the JSON reader's description of a wrong type or a
// value out of range. Values are extracted strictly: 9100.5 is not a port and
// -1 is not 65535.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/invocation.h"
#include "platform/result.h"

namespace pelora::platform {

class ArgReader {
 public:
  ArgReader(std::string_view command, const Payload& payload);
  ~ArgReader();
  ArgReader(const ArgReader&) = delete;
  ArgReader& operator=(const ArgReader&) = delete;

  Result<std::string> string(std::string_view key);
  Result<std::uint16_t> u16(std::string_view key);
  Result<std::uint64_t> u64(std::string_view key);
  // A JSON array of integers 0 to 255.
  Result<std::vector<std::uint8_t>> bytes(std::string_view key);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelora::platform
