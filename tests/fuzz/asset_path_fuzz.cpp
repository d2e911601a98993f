// Any path a page can request on the local asset protocol yields one of the
// program's own embedded files or the not-found answer: nothing outside the
// table is ever served.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "config/assets/embedded_asset_table.h"
#include "fuzz_check.h"
#include "platform/framework/assets.h"

namespace {

const pelora::config::EmbeddedAssetTable& table() {
  static const auto instance = pelora::config::embedded_asset_table();
  return instance;
}

const std::set<std::vector<std::uint8_t>>& embedded_bodies() {
  static const auto bodies = [] {
    std::set<std::vector<std::uint8_t>> all;
    for (const auto& entry : table().list_assets()) {
      if (auto bytes = table().get_asset(entry.path)) all.insert(std::move(*bytes));
    }
    return all;
  }();
  return bodies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto response = pelora::platform::serve_asset(table(), path);
  if (response.status == 200) {
    FUZZ_CHECK(embedded_bodies().count(response.body) == 1);
  } else {
    FUZZ_CHECK(response.status == 500);
  }
  return 0;
}
