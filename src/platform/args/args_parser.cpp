#include "platform/args/args_parser.h"

#include <mutex>

namespace pelora::platform {
namespace {

// Larger than any valid call (a full ticket is about 2 MiB of JSON), so that
// ordinary calls reuse the buffers and an oversized one does not pin them.
constexpr std::size_t kLargestKeptPayload = std::size_t{4} << 20;

}  // namespace

struct ArgsParserLease::Slot {
  simdjson::ondemand::parser parser;
  std::string padded_copy;
  std::size_t last_payload = 0;
};

namespace {

struct SharedSlot {
  std::mutex lock;
  std::unique_ptr<ArgsParserLease::Slot> idle;
};

SharedSlot& shared_slot() {
  static SharedSlot slot;
  return slot;
}

}  // namespace

ArgsParserLease::ArgsParserLease() {
  auto& shared = shared_slot();
  {
    const std::lock_guard hold(shared.lock);
    slot_ = std::move(shared.idle);
  }
  if (!slot_) slot_ = std::make_unique<Slot>();
}

ArgsParserLease::~ArgsParserLease() {
  auto& shared = shared_slot();
  if (slot_->last_payload > kLargestKeptPayload) {
    // Give the oversized buffers back now instead of keeping them for good.
    slot_ = std::make_unique<Slot>();
  }
  // The copy is the payload's text once more; it never outlives the read.
  slot_->padded_copy = std::string();
  // A reader that made its own parser while the kept one was lent out hands
  // it over only if the kept one has not come back.
  const std::lock_guard hold(shared.lock);
  if (!shared.idle) shared.idle = std::move(slot_);
}

simdjson::simdjson_result<simdjson::ondemand::document> ArgsParserLease::iterate(
    std::string_view json, std::size_t readable_past_end) {
  slot_->last_payload = json.size();
  if (readable_past_end >= simdjson::SIMDJSON_PADDING) {
    text_ = json;
    return slot_->parser.iterate(json.data(), json.size(), json.size() + readable_past_end);
  }
  std::string& copy = slot_->padded_copy;
  copy.reserve(json.size() + simdjson::SIMDJSON_PADDING);
  copy.assign(json);
  text_ = copy;
  return slot_->parser.iterate(copy.data(), copy.size(), copy.capacity());
}

}  // namespace pelora::platform
