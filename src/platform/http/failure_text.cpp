/*
 * Joins the parts with ": ", leaving out an empty url, detail or cause while always writing the
 * kind; ("", "Bad URL", "x", "") gives "Bad URL: x".
 */
#include "platform/http/failure_text.h"

namespace pelora::platform::http {

std::string describe_failure(std::string_view url, std::string_view kind, std::string_view detail,
                             std::string_view cause) {
  std::string text;
  if (!url.empty()) {
    text.append(url);
    text.append(": ");
  }
  text.append(kind);
  if (!detail.empty()) {
    text.append(": ");
    text.append(detail);
  }
  if (!cause.empty()) {
    text.append(": ");
    text.append(cause);
  }
  return text;
}

}  // namespace pelora::platform::http
