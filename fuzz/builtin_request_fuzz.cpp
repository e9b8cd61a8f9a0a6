// The built-in origin's request handler and its percent decoding, fed request URLs. Whatever the
// URL, the answer is one of the compiled-in assets (the sign-in page when nothing else fits), and
// the decoded name is valid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "embedded_assets.h"
#include "fuzz_check.h"
#include "shell/assets.h"

namespace {

using quillmere::fuzz::check;

constexpr std::string_view kOrigin = "quillmere://localhost";

const shell::BuiltinAssetSet& asset_set() {
  static const shell::BuiltinAssetSet assets{quillmere::embedded::assets(), {}, {}};
  return assets;
}

// Every asset's decompressed bytes: the only bodies a request may ever receive.
const std::vector<std::vector<std::uint8_t>>& all_bodies() {
  static const auto bodies = [] {
    std::vector<std::vector<std::uint8_t>> result;
    for (const auto& entry : asset_set().entries) {
      auto bytes = shell::find_asset(asset_set(), entry.path);
      check(bytes.has_value(), "a compiled-in asset decompresses");
      result.push_back(std::move(*bytes));
    }
    return result;
  }();
  return bodies;
}

void check_percent_decoding(std::string_view text) {
  const std::string decoded = shell::percent_decode_lossy(text);
  check(quillmere::fuzz::is_utf8_with_nuls(decoded), "decoded text is valid UTF-8");
  // Each input byte yields at most one U+FFFD (three bytes).
  check(decoded.size() <= text.size() * 3, "decoding grows by at most three times");
  if (text.find('%') == std::string_view::npos && quillmere::fuzz::is_utf8_with_nuls(text)) {
    check(decoded == text, "text without escapes decodes to itself");
  }
}

void check_request(std::string_view url) {
  const shell::Response response = shell::serve_builtin_request(asset_set(), kOrigin, url);
  check(response.status == 200, "every request is answered (the sign-in page as the fallback)");
  const auto header = [&](std::string_view name) -> const std::string* {
    for (const auto& [key, value] : response.headers) {
      if (key == name) return &value;
    }
    return nullptr;
  };
  const std::string* allow_origin = header("Access-Control-Allow-Origin");
  check(allow_origin != nullptr && *allow_origin == kOrigin, "CORS header names our origin");
  const std::string* type = header("Content-Type");
  check(type != nullptr && !type->empty(), "a content type is set");
  const auto& bodies = all_bodies();
  check(std::find(bodies.begin(), bodies.end(), response.body) != bodies.end(),
        "the body is one of the compiled-in assets");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quillmere::fuzz::as_text(data, size);
  check_percent_decoding(input);
  // Relative inputs are tried on the origin too, so the fuzzer need not find the prefix itself.
  check_request(input);
  check_request(std::string(kOrigin) + std::string(input));
  return 0;
}
