#include "shell/url.h"

#include <glib.h>

#include <memory>

namespace shell {

namespace {
struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
struct GFree {
  void operator()(char* text) const { g_free(text); }
};
std::string or_empty(const char* text) {
  return text != nullptr ? text : std::string();
}
}  // namespace

std::string Url::origin() const {
  // A URL without a host has an empty origin, e.g. "about:blank".
  if (host.empty()) return {};
  std::string result;
  result.append(scheme).append("://").append(host);
  // GLib gives -1 when there is no port, so the port appears only when one is present.
  if (port >= 0) result.append(":").append(std::to_string(port));
  return result;
}

std::optional<Url> parse_url(std::string_view text) {
  const std::string input(text);
  // A NUL would end the C string that GLib reads, so less than the given text would be parsed.
  if (input.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(
      input.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE),
      nullptr));
  if (!uri) return std::nullopt;
  Url url;
  url.scheme = or_empty(g_uri_get_scheme(uri.get()));
  url.host = or_empty(g_uri_get_host(uri.get()));
  url.port = g_uri_get_port(uri.get());
  url.path = or_empty(g_uri_get_path(uri.get()));
  url.query = or_empty(g_uri_get_query(uri.get()));
  // GLib's re-serialised text, freed with g_free; has_user_info reads it for the user info that
  // Url does not hold.
  std::unique_ptr<char, GFree> serialised(g_uri_to_string(uri.get()));
  url.text = or_empty(serialised.get());
  return url;
}

}  // namespace shell
