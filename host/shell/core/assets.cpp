// Placeholder until the asset server lands.
#include "shell/assets.h"

namespace shell {

std::optional<std::vector<std::uint8_t>> find_asset(const BuiltinAssetSet&, std::string_view) {
  return std::nullopt;
}
std::string percent_decode_lossy(std::string_view text) {
  return std::string(text);
}
std::string content_type_for(std::string_view, const std::vector<std::uint8_t>&) {
  return "text/html";
}
Response serve_builtin_request(const BuiltinAssetSet&, std::string_view origin, std::string_view) {
  Response response;
  response.status = 200;
  response.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
                      {"Content-Type", "text/html"}};
  const std::string page = "<!DOCTYPE html><title>Quillmere</title><h1>Quillmere</h1>";
  response.body.assign(page.begin(), page.end());
  return response;
}

}  // namespace shell
