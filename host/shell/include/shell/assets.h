// Serving the compiled-in assets on the application's own URL scheme.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/context.h"

namespace shell {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The decompressed bytes of the entry at `path` ("/" is put in front when missing); nullopt when
// there is no such entry or its bytes are not a valid Brotli stream.
std::optional<std::vector<std::uint8_t>> find_asset(const BuiltinAssetSet& assets,
                                                    std::string_view path);

// Percent-decodes `text`; sequences that are not valid UTF-8 afterwards become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// The content type of an asset: sniffed from its bytes (unless `name` ends ".svg"), else by the
// extension of `name`.
std::string content_type_for(std::string_view name, const std::vector<std::uint8_t>& bytes);

// Answers one request on the built-in origin. `origin` is the window's origin text
// (scheme "://" "localhost"); only the request's full URL is used.
Response serve_builtin_request(const BuiltinAssetSet& assets, std::string_view origin,
                               std::string_view url);

}  // namespace shell
