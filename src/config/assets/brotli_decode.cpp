/*
 * Decodes one Brotli stream through the library's streaming decoder, whose instance the owning
 * pointer destroys on every return. The whole input goes in at once, and only the output buffer
 * grows between passes.
 */
#include "config/assets/brotli_decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace pelora::config {
namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using Decoder = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  Decoder decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> output;
  // Start at the stream's length and double whenever the decoder asks for room.
  output.resize(std::max<std::size_t>(stream.size(), 1));
  std::size_t written = 0;

  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  for (;;) {
    std::uint8_t* next_out = output.data() + written;
    std::size_t available_out = output.size() - written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Written is recomputed from the space still free before any resize, since resizing may move
    // the buffer that next_out pointed into.
    written = output.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;
        output.resize(written);
        return output;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        output.resize(output.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream ends too early
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace pelora::config
