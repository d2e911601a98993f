#pragma once
// The arguments of one page call exactly as the page passed them: a JSON
// object's text, or raw bytes when the page passed an ArrayBuffer or a typed
// array.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace pelora::platform {

// Read-only memory that a large payload arrived in, read where it lies
// instead of being copied once more. At least kPayloadMemoryPadding readable
// bytes follow the text, so that a parser reading ahead in blocks can work on
// it in place.
class PayloadMemory {
 public:
  virtual ~PayloadMemory() = default;
  virtual std::string_view text() const = 0;
};

inline constexpr std::size_t kPayloadMemoryPadding = 64;

class Payload {
 public:
  enum class Kind { json, bytes };

  Payload() = default;
  Payload(Kind kind, std::string text) : kind_(kind), owned_(std::move(text)) {}
  Payload(Kind kind, std::shared_ptr<const PayloadMemory> memory)
      : kind_(kind), owned_(), memory_(std::move(memory)) {}

  Kind kind() const { return kind_; }
  std::string_view text() const { return memory_ ? memory_->text() : std::string_view(owned_); }
  // How many bytes after text() may be read (never used as text).
  std::size_t readable_past_end() const {
    return memory_ ? kPayloadMemoryPadding : owned_.capacity() - owned_.size();
  }

  // Frees the payload, once its command has read what it needs: a large call
  // (a ticket arrives as a 1.9 MB JSON array) is then not held while the
  // command waits.
  void release() {
    memory_.reset();
    owned_ = std::string();
  }

 private:
  Kind kind_ = Kind::json;
  std::string owned_ = "{}";
  std::shared_ptr<const PayloadMemory> memory_;
};

}  // namespace pelora::platform
