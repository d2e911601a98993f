#pragma once
// Incremental gzip decoding (RFC 1952), members one after another as one
// stream, the way a gzip-coded HTTP body is read; shared by the HTTPS
// client's backends.

#include <zlib.h>

#include <cstddef>
#include <span>

#include "platform/framework/result.h"

namespace pelora::platform::http {

class GzipDecoder {
 public:
  struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
  };

  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes from `input` into `output`; a step that can do neither is an
  // error, so a caller's loop always moves on.
  Result<Step> decode(std::span<const std::byte> input, std::span<std::byte> output);

  // True while a member has begun and not yet ended: the input must not stop
  // here.
  bool inside_member() const { return inside_member_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
  bool inside_member_ = false;
  bool member_ended_ = false;
};

}  // namespace pelora::platform::http
