#pragma once
// The JSON parser that argument reading borrows. One parser serves the whole
// process: a call's payload (a ticket is a 1.9 MB array) would otherwise make
// each call, on whichever worker thread runs it, allocate several times the
// payload's size and leave those pages in that thread's malloc arena. The
// kept parser's buffers grow to the largest call read, bounded: after a
// payload beyond any valid call they are given back at once.

#include <simdjson.h>

#include <memory>
#include <string>
#include <string_view>

namespace pelora::platform {

class ArgsParserLease {
 public:
  // The process's parser, or a parser of its own while another reader holds
  // that one (readers never wait for each other).
  ArgsParserLease();
  ~ArgsParserLease();
  ArgsParserLease(const ArgsParserLease&) = delete;
  ArgsParserLease& operator=(const ArgsParserLease&) = delete;

  // Starts reading `json`, after which `readable_past_end` bytes may be read.
  // The parser reads a little past the text's end; when there is no room for
  // that, the text is copied into a buffer that the lease keeps.
  simdjson::simdjson_result<simdjson::ondemand::document> iterate(std::string_view json,
                                                                  std::size_t readable_past_end);
  // The text being read (the payload's own buffer or the copy): what the
  // document's values point into.
  std::string_view text() const { return text_; }

  struct Slot;

 private:
  std::unique_ptr<Slot> slot_;
  std::string_view text_;
};

}  // namespace pelora::platform
