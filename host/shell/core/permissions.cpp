/*
 * Decides whether a caller may run a named operation and whether the opener may open a URL, using
 * GLib glob patterns and URL parsing. check_permission refuses unknown or denied operations and
 * classifies the caller's page as local or remote with classify_page. It then grants the call when
 * any grant for the operation matches both the window label and that page. check_opener_url first
 * requires a single absolute URL without spaces or control bytes, then applies the opener scope's
 * deny and allow globs. A refusal is returned as a text, and nullopt means allowed.
 */
#include "shell/permissions.h"

#include <glib.h>

#include <algorithm>

#include "shell/url.h"

namespace shell {

namespace {

// Deleter that frees the compiled GLib pattern with g_pattern_spec_free when its owner is
// destroyed.
struct PatternSpecFree {
  void operator()(GPatternSpec* pattern) const { g_pattern_spec_free(pattern); }
};

// Guards GLib calls that read NUL-terminated UTF-8, where an embedded NUL would cut the text
// short.
bool is_valid_utf8_without_nul(std::string_view text) {
  return text.find('\0') == std::string_view::npos &&
         g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::string not_allowed(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

// GLib's URL record has no user info field; the re-serialised text still carries it, in front of
// an "@" in the part between "scheme://" and the path, query or fragment.
bool has_user_info(const Url& url) {
  std::string_view text = url.text;
  const std::string prefix = url.scheme + "://";
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return text.substr(0, text.find_first_of("/?#")).find('@') != std::string_view::npos;
}

// False for an empty pattern list, so an empty allow list grants nothing.
bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [text](const GlobPattern& pattern) { return pattern.matches(text); });
}

// A grant first needs a window-label glob that matches. Local grants then accept only local pages,
// and remote grants only remote pages whose URL matches their remote_url glob; a remote grant
// without one never fits.
bool grant_fits(const Grant& grant, OriginKind page_kind, const Caller& caller) {
  if (!any_matches(grant.window_labels, caller.window_label)) return false;
  if (grant.origin == OriginKind::local) return page_kind == OriginKind::local;
  return page_kind == OriginKind::remote && grant.remote_url.has_value() &&
         grant.remote_url->matches(caller.page_url);
}

// The opener hands the URL to the operating system as it is, so it must be one absolute URL with
// nothing a handler could read as a second argument or line.
bool is_safe_absolute_url(std::string_view url) {
  // Bytes up to 0x20 cover space, tab and line breaks; 0x7f is DEL.
  const bool has_control_or_space = std::any_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
  return !has_control_or_space && parse_url(url).has_value();
}

}  // namespace

struct GlobPattern::Compiled {
  std::unique_ptr<GPatternSpec, PatternSpecFree> pattern;
};

// Compiles the glob from the owned copy text_, not from the caller's buffer.
GlobPattern::GlobPattern(std::string_view pattern)
    : text_(pattern),
      compiled_(std::make_unique<Compiled>(Compiled{{g_pattern_spec_new(text_.c_str()), {}}})) {}

// Empty text, an embedded NUL or invalid UTF-8 gives nullopt.
std::optional<GlobPattern> GlobPattern::parse(std::string_view pattern) {
  if (pattern.empty() || !is_valid_utf8_without_nul(pattern)) return std::nullopt;
  return GlobPattern(pattern);
}

// Copies recompile from the text rather than share the GLib pattern, because unique_ptr allows the
// compiled form only one owner.
GlobPattern::GlobPattern(const GlobPattern& other) : GlobPattern(other.text_) {}
GlobPattern& GlobPattern::operator=(const GlobPattern& other) {
  if (this != &other) *this = GlobPattern(other.text_);
  return *this;
}
GlobPattern::GlobPattern(GlobPattern&&) noexcept = default;
GlobPattern& GlobPattern::operator=(GlobPattern&&) noexcept = default;
GlobPattern::~GlobPattern() = default;

// A moved-from pattern has no compiled_ and matches nothing.
bool GlobPattern::matches(std::string_view text) const {
  // GLib stops at a NUL and expects UTF-8; such text is never a label or URL we grant.
  if (!compiled_ || !is_valid_utf8_without_nul(text)) return false;
  // The copy gives GLib a NUL-terminated buffer.
  const std::string copy(text);
  return g_pattern_spec_match(compiled_->pattern.get(), copy.size(), copy.c_str(), nullptr);
}

// Sums the grants over all operations, e.g. two operations with 3 and 1 grants give 4.
std::size_t PermissionTable::grant_count() const {
  std::size_t count = 0;
  for (const auto& [operation, list] : grants) count += list.size();
  return count;
}

// A page is local when its scheme and host equal the built-in ones with no explicit port, or when
// its origin equals the dev origin; a URL that fails to parse or that carries user info counts as
// remote.
OriginKind classify_page(std::string_view page_url, const LocalOrigins& local) {
  const auto url = parse_url(page_url);
  if (!url || has_user_info(*url)) return OriginKind::remote;
  if (url->scheme == local.builtin_scheme && url->host == local.builtin_host && url->port < 0) {
    return OriginKind::local;
  }
  // An empty dev origin is skipped, so that URLs without a host, whose origin() is empty, are not
  // taken as local.
  if (local.dev && !local.dev->empty() && url->origin() == *local.dev) return OriginKind::local;
  return OriginKind::remote;
}

std::optional<std::string> check_permission(const PermissionTable& table, const LocalOrigins& local,
                                            std::string_view operation, const Caller& caller) {
  // A denied entry overrides any grants listed for the same operation.
  const auto entry = table.grants.find(operation);
  if (entry == table.grants.end() ||
      std::find(table.denied.begin(), table.denied.end(), operation) != table.denied.end()) {
    return not_allowed(operation);
  }
  // Classified once and reused for every grant.
  const OriginKind page_kind = classify_page(caller.page_url, local);
  const bool granted =
      std::any_of(entry->second.begin(), entry->second.end(),
                  [&](const Grant& grant) { return grant_fits(grant, page_kind, caller); });
  if (!granted) return not_allowed(operation);
  return std::nullopt;
}

// The refusal text is built up front and quotes the URL exactly as given.
std::optional<std::string> check_opener_url(const PermissionTable& table, std::string_view url) {
  std::string refusal = "Not allowed to open url " + std::string(url);
  if (!is_safe_absolute_url(url)) return refusal;
  // Without an "opener" scope, every URL is refused.
  const auto scope = table.scopes.find("opener");
  if (scope == table.scopes.end() || any_matches(scope->second.deny, url) ||
      !any_matches(scope->second.allow, url)) {
    return refusal;
  }
  return std::nullopt;
}

}  // namespace shell
