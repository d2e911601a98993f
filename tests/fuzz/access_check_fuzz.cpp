// The access rules over arbitrary callers: whatever the origin's text and the
// labels, a call is admitted only for an admitted command, in the window
// "main", from the shell's own pages or from the vendor's origin (bare or
// "www.", https, default port).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/access_authority.h"
#include "config/endpoints.h"
#include "config/permission_manifests.h"
#include "fuzz_check.h"
#include "platform/url/url.h"

namespace {

const pelora::config::AccessAuthority& authority() {
  static const auto built =
      pelora::config::build_access_authority(pelora::config::build_permission_manifests());
  FUZZ_CHECK(static_cast<bool>(built));
  return *built;
}

const std::vector<std::string>& admitted() {
  static const auto names = pelora::config::admitted_command_names();
  return names;
}

bool is_vendor(const pelora::platform::Url& url) {
  const std::string bare(pelora::config::vendor_host);
  return url.scheme == "https" && url.port.empty() &&
         (url.host == bare || url.host == "www." + bare);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  FuzzedDataProvider input(data, size);
  const bool local = input.ConsumeBool();
  std::string command = input.ConsumeRandomLengthString(32);
  if (input.ConsumeBool() && !admitted().empty()) {
    command = admitted()[input.ConsumeIntegralInRange<std::size_t>(0, admitted().size() - 1)];
  }
  const std::string window = input.ConsumeBool() ? "main" : input.ConsumeRandomLengthString(16);
  const std::string webview = input.ConsumeRandomLengthString(16);
  platform::CallerOrigin origin;
  origin.kind = local ? platform::CallerOrigin::Kind::local : platform::CallerOrigin::Kind::remote;
  origin.url = input.ConsumeRemainingBytesAsString();

  const auto grants = config::check_access(authority(), command, window, webview, origin);
  if (grants.empty()) return 0;
  FUZZ_CHECK(std::find(admitted().begin(), admitted().end(), command) != admitted().end());
  FUZZ_CHECK(window == "main");
  if (!local) {
    const auto url = platform::parse_url(origin.url);
    FUZZ_CHECK(url.has_value() && is_vendor(*url));
  }
  return 0;
}
