// A parsed absolute URL (GLib's URI parser underneath), value type.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

struct Url {
  std::string scheme;  // lower case
  std::string host;    // empty when the URL has none
  int port = -1;       // -1 when none is given
  std::string path;
  std::string query;  // without "?"; empty when absent
  std::string text;   // the URL as parsed, re-serialised

  // The origin's text: scheme "://" host [":" port]; empty for URLs without a host.
  std::string origin() const;
};

// nullopt unless `text` is an absolute URL.
std::optional<Url> parse_url(std::string_view text);

}  // namespace shell
