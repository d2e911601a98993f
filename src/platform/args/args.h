#pragma once
// Reading a command's arguments by key, with the bridge's own error texts:
//   invalid args `key` for command `name`: <reason>
// where the reason is "command <name> missing required key <key>", the
// bytes-payload text, or the JSON reader's description of a wrong type or a
// value out of range. Values are extracted strictly: 9100.5 is not a port and
// -1 is not 65535. Only the keys read are looked at: whatever another key
// holds (a number beyond 64 bits, nesting of any depth) is skipped unread,
// and an error always names the key whose value is wrong.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/invocation.h"
#include "platform/framework/result.h"

namespace pelora::platform {

// A byte array read with a limit: `over_limit` when it held more elements
// than the limit, and then `bytes` is empty.
struct BoundedBytes {
  std::vector<std::uint8_t> bytes;
  bool over_limit = false;
};

// Borrows the process's JSON parser while it lives (see args_parser.h): read
// the arguments, then let the reader go.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Payload& payload);
  ~ArgReader();
  ArgReader(const ArgReader&) = delete;
  ArgReader& operator=(const ArgReader&) = delete;

  Result<std::string> string(std::string_view key);
  Result<std::uint16_t> u16(std::string_view key);
  Result<std::uint64_t> u64(std::string_view key);
  // A JSON array of integers 0 to 255, read in one pass. Every element is
  // checked, however many there are; at most `limit` are kept, so an
  // over-long array costs no more memory than a full one.
  Result<BoundedBytes> bytes(std::string_view key, std::size_t limit);

 private:
  Result<std::string> read_string(std::string_view key);
  Result<std::uint16_t> read_u16(std::string_view key);
  Result<std::uint64_t> read_u64(std::string_view key);
  Result<BoundedBytes> read_bytes(std::string_view key, std::size_t limit);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelora::platform
