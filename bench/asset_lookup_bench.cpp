// A request on the local asset protocol: the perfect-hash lookup alone, and
// the lookup with the Brotli decode that every request pays (nothing decoded
// is cached).

#include <benchmark/benchmark.h>

#include "config/assets/embedded_asset_table.h"
#include "config/assets/perfect_hash.h"

namespace {

using pelora::config::embedded_asset_table;

void AssetPathHash(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(pelora::config::hash_path("/index.html", 0xe207de9eb6020399ULL));
  }
}
BENCHMARK(AssetPathHash);

void GetAsset(benchmark::State& state, const char* path) {
  const auto table = embedded_asset_table();
  for (auto _ : state) {
    auto bytes = table.get_asset(path);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK_CAPTURE(GetAsset, splash_page, "/index.html");
BENCHMARK_CAPTURE(GetAsset, logo, "/logo.png");
BENCHMARK_CAPTURE(GetAsset, missing_path, "/nothing.html");

}  // namespace
