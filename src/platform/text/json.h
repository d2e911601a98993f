#pragma once
// Answers to page calls are written, never read back, so a JSON value here is
// just its serialised text; the constructors guarantee it is well formed.

#include <string>
#include <string_view>

namespace pelora::platform {

class Json {
 public:
  static Json null() { return Json("null"); }
  static Json boolean(bool b) { return Json(b ? "true" : "false"); }
  static Json string(std::string_view text);
  static Json number(long long n) { return Json(std::to_string(n)); }
  static Json number(unsigned long long n) { return Json(std::to_string(n)); }
  // Text the caller has already serialised (an object or array built with the
  // helpers below).
  static Json raw(std::string serialised) { return Json(std::move(serialised)); }

  const std::string& text() const { return text_; }
  bool operator==(const Json&) const = default;

 private:
  explicit Json(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Appends `text` to `out` as a JSON string literal, quotes included. Invalid
// UTF-8 is replaced by U+FFFD so that the page always receives valid JSON.
void append_json_string(std::string& out, std::string_view text);

}  // namespace pelora::platform
