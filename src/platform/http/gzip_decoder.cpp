/*
 * Wraps one zlib inflate stream set up for gzip framing, fed by the caller's spans one call at a
 * time. After a member ends, the next non-empty input resets the stream, so a following member is
 * decoded as part of the same body.
 */
#include "platform/http/gzip_decoder.h"

#include <algorithm>
#include <climits>
#include <string>

namespace pelora::platform::http {
namespace {

// 16 added to the window size makes zlib expect (only) the gzip wrapper.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

// Spans larger than zlib's unsigned counters are offered only in part; the caller sees the smaller
// consumed count and calls again with the rest.
uInt clamp_to_uint(std::size_t size) {
  return static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
}

}  // namespace

GzipDecoder::GzipDecoder() { ready_ = inflateInit2(&stream_, kGzipWindowBits) == Z_OK; }

GzipDecoder::~GzipDecoder() {
  if (ready_) inflateEnd(&stream_);
}

Result<GzipDecoder::Step> GzipDecoder::decode(std::span<const std::byte> input,
                                              std::span<std::byte> output) {
  if (!ready_) return make_error("gzip decoder unavailable: out of memory");
  // The reset waits for more input, so an end followed by no input leaves the decoder ended
  // instead of expecting a new header.
  if (member_ended_ && !input.empty()) {
    inflateReset(&stream_);
    member_ended_ = false;
  }
  const uInt offered = clamp_to_uint(input.size());
  const uInt room = clamp_to_uint(output.size());
  // zlib's interface is not const-correct; it never writes through next_in.
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(input.data()));
  stream_.avail_in = offered;
  stream_.next_out = reinterpret_cast<Bytef*>(output.data());
  stream_.avail_out = room;
  const int code = inflate(&stream_, Z_NO_FLUSH);
  // Progress is what zlib took from and put into the offered spans: 100 bytes offered with 40 left
  // unread gives consumed 60.
  const Step step{offered - stream_.avail_in, room - stream_.avail_out};
  if (step.consumed > 0) inside_member_ = true;
  if (code == Z_STREAM_END) {
    inside_member_ = false;
    member_ended_ = true;
    return step;
  }
  // Z_BUF_ERROR with progress is zlib waiting for more input or room; only a step that moved
  // nothing counts as stuck.
  if ((code == Z_OK || code == Z_BUF_ERROR) && (step.consumed > 0 || step.produced > 0)) {
    return step;
  }
  if (code == Z_OK || code == Z_BUF_ERROR) return make_error("invalid gzip data: no progress");
  return make_error(std::string("invalid gzip data: ") +
                    (stream_.msg != nullptr ? stream_.msg : "zlib error " + std::to_string(code)));
}

}  // namespace pelora::platform::http
