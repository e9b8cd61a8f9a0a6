// Cost of answering one request on the built-in origin with the real compiled-in assets; every
// request decompresses its asset anew, so this is the per-load price of each page resource.
#include <benchmark/benchmark.h>

#include <string>

#include "embedded_assets.h"
#include "shell/assets.h"

namespace {

constexpr std::string_view kOrigin = "quillmere://localhost";

void serve(benchmark::State& state, std::string_view path) {
  const shell::BuiltinAssetSet assets{quillmere::embedded::assets(), {}, {}};
  const std::string url = std::string(kOrigin) + std::string(path);
  std::size_t served = 0;
  for (auto _ : state) {
    shell::Response response = shell::serve_builtin_request(assets, kOrigin, url);
    served += response.body.size();
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(served));
}

BENCHMARK_CAPTURE(serve, index_html, "/index.html");
BENCHMARK_CAPTURE(serve, login_js, "/login.js");
BENCHMARK_CAPTURE(serve, logo_png, "/logo.png");
// A miss tries three keys before falling back to the sign-in page.
BENCHMARK_CAPTURE(serve, miss, "/dashboard/settings");

}  // namespace

BENCHMARK_MAIN();
