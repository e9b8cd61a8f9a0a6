/*
 * Turns the compiled-in literal data into the shell's AppContext and the set of local origins. The
 * constants hold identity, one window row, development settings, icon paths and per-facility
 * operation lists. build_app_context copies or parses each of them into the context, and any value
 * that fails to parse throws std::runtime_error through fail. Every listed operation becomes its
 * own grant, limited to local pages of the "main" window, and the opener facility gets a URL allow
 * list. local_origins reads the dev flag and dev server URL back out of a context, so it needs one
 * from build_app_context.
 */
#include "app_context.h"

#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "../shell/core/page_scripts.h"
#include "embedded_assets.h"

namespace quillmere {

namespace {

// --- identity -----------------------------------------------------------------------------------

constexpr std::string_view kProductName = "Quillmere";
// Parsed as a semantic version when the context is built, so text that parse_semantic_version
// rejects makes every start fail.
constexpr std::string_view kVersion = "1.0.3";
constexpr std::string_view kAuthors = "Quillmere";
constexpr std::string_view kDescription = "Quillmere Desktop App";
constexpr std::string_view kPackageName = "qmere-desktop";
constexpr std::string_view kIdentifier = "app.qmere.desktop";

// --- the one window -----------------------------------------------------------------------------

// WindowSettings as literal data; converted once when the context is built.
struct WindowRow {
  // Literal twin of shell::WindowSettings, so the window can be a constexpr designated-initialiser
  // constant. to_window_settings copies it field by field, so a new setting needs a field here, a
  // value in kMainWindow and an assignment there.
  std::string_view label;
  std::string_view page;
  bool create_at_startup;
  std::string_view title;
  shell::LogicalSize inner_size;
  shell::LogicalSize min_inner_size;
  std::optional<shell::LogicalSize> max_inner_size;
  bool centered;
  bool prevent_overflow;
  bool fullscreen;
  bool maximized;
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool focus;
  bool focusable;
  bool visible;
  bool decorations;
  bool shadow;
  bool transparent;
  bool always_on_top;
  bool always_on_bottom;
  bool visible_on_all_workspaces;
  bool content_protected;
  bool accept_first_mouse;
  bool drag_drop_enabled;
  bool zoom_hotkeys_enabled;
  bool incognito;
  bool javascript_disabled;
  bool allow_link_preview;
  bool browser_extensions_enabled;
};

// Sizes are logical units: the window opens at 1280 x 800, can shrink to 800 x 600 and has no
// upper bound. The label matches kGrantedWindow, the only window pattern in the permission table.
constexpr WindowRow kMainWindow{
    .label = "main",
    .page = "index.html",
    .create_at_startup = true,
    .title = kProductName,
    .inner_size = {1280, 800},
    .min_inner_size = {800, 600},
    .max_inner_size = std::nullopt,
    .centered = true,
    .prevent_overflow = false,
    .fullscreen = false,
    .maximized = false,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .focus = true,
    .focusable = true,
    .visible = true,
    .decorations = true,
    .shadow = true,
    .transparent = false,
    .always_on_top = false,
    .always_on_bottom = false,
    .visible_on_all_workspaces = false,
    .content_protected = false,
    .accept_first_mouse = false,
    .drag_drop_enabled = true,
    .zoom_hotkeys_enabled = false,
    .incognito = false,  // page storage (the session token) must survive restarts
    .javascript_disabled = false,
    .allow_link_preview = true,
    .browser_extensions_enabled = false,
};

// --- development, packaging ---------------------------------------------------------------------

constexpr std::string_view kDevServerUrl = "http://localhost:8080/";
// Stored unchanged in the context; nothing in this file reads it back.
constexpr std::string_view kFrontendDist = "../src";
#ifdef QUILLMERE_DEV_BUILD
// Set by the QUILLMERE_DEV_BUILD macro at compile time. Only this flag decides whether
// local_origins counts the development server as local.
constexpr bool kDevBuild = true;
#else
constexpr bool kDevBuild = false;
#endif

// Paths only, copied into context.icon_files; the default window icon itself comes from the
// embedded RGBA data.
constexpr std::array<std::string_view, 4> kIconFiles = {"icons/32x32.png", "icons/128x128.png",
                                                        "icons/128x128@2x.png", "icons/icon.icns"};
// Used for both the width and the height of the default window icon, so it must match the embedded
// pixels: 32 x 32 RGBA is 32 * 32 * 4 = 4096 bytes.
constexpr int kWindowIconSide = 32;

// --- permission table ---------------------------------------------------------------------------

// Every grant in this program: local pages of window "main".
constexpr std::string_view kGrantedWindow = "main";

// One entry per grant; an operation listed twice has two grants.
constexpr std::string_view kAppOperations[] = {
    "app.name",        "app.version", "app.identifier", "app.shell_version",
    "app.bundle_type", "app.listen",  "app.unlisten",
};
constexpr std::string_view kEventOperations[] = {
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
};
constexpr std::string_view kImageOperations[] = {
    "image.from_bytes", "image.from_path", "image.from_rgba", "image.rgba", "image.size",
};
constexpr std::string_view kMenuOperations[] = {
    "menu.create",
    "menu.create_standard",
    "menu.append",
    "menu.prepend",
    "menu.insert",
    "menu.remove",
    "menu.remove_at",
    "menu.items",
    "menu.get",
    "menu.popup",
    "menu.text",
    "menu.set_text",
    "menu.set_icon",
    "menu.set_accelerator",
    "menu.is_checked",
    "menu.set_checked",
    "menu.is_enabled",
    "menu.set_enabled",
    "menu.set_as_app_menu",
    "menu.set_as_window_menu",
    "menu.set_as_help_menu",
    "menu.set_as_windows_menu",
};
constexpr std::string_view kPathOperations[] = {
    "path.resolve_base_dir", "path.resolve",   "path.normalize", "path.join",
    "path.dir_name",         "path.extension", "path.base_name", "path.is_absolute",
};
constexpr std::string_view kResourceOperations[] = {
    "resource.close",
};
constexpr std::string_view kTrayOperations[] = {
    "tray.create",
    "tray.get",
    "tray.remove",
    "tray.set_icon",
    "tray.set_icon_as_template",
    "tray.set_menu",
    "tray.set_menu_on_left_click",
    "tray.set_temp_folder",
    "tray.set_title",
    "tray.set_tooltip",
    "tray.set_visible",
};
// Queries and toggles only: nothing that moves, resizes, retitles, creates or closes.
constexpr std::string_view kWebviewOperations[] = {
    "webview.list",
    "webview.position",
    "webview.size",
    "webview.toggle_devtools",
};
constexpr std::string_view kWindowOperations[] = {
    "window.list",
    "window.monitors",
    "window.current_monitor",
    "window.primary_monitor",
    "window.monitor_from_point",
    "window.cursor_position",
    "window.inner_position",
    "window.outer_position",
    "window.inner_size",
    "window.outer_size",
    "window.scale_factor",
    "window.theme",
    "window.title",
    "window.is_always_on_top",
    "window.is_closable",
    "window.is_decorated",
    "window.is_enabled",
    "window.is_focused",
    "window.is_fullscreen",
    "window.is_maximizable",
    "window.is_maximized",
    "window.is_minimizable",
    "window.is_minimized",
    "window.is_resizable",
    "window.is_visible",
    "window.toggle_maximize",
};
// The opener's own set (open a URL, reveal an item) plus open-path and a second open-URL grant.
constexpr std::string_view kOpenerOperations[] = {
    "opener.open_url",
    "opener.reveal_item",
    "opener.open_path",
    "opener.open_url",
};

// Each array converts to a span over its own storage. The size 10 must equal the number of arrays
// listed: more initialisers fail to compile, and fewer would leave empty spans that add no grants.
// The ten arrays hold 92 entries and so give 92 grants, filed under 91 operation names because
// opener.open_url appears twice.
constexpr std::array<std::span<const std::string_view>, 10> kGrantedFacilities = {
    kAppOperations,      kEventOperations, kImageOperations,   kMenuOperations,   kPathOperations,
    kResourceOperations, kTrayOperations,  kWebviewOperations, kWindowOperations, kOpenerOperations,
};

// Opener URL scope. These are glob patterns: "*" is any run of characters and "?" would be any
// one character, so a literal "?" must never appear in an entry.
constexpr std::string_view kOpenerFacility = "opener";
constexpr std::array<std::string_view, 4> kOpenerAllow = {"mailto:*", "tel:*", "http://*",
                                                          "https://*"};
// Zero-length array: parse_globs_or_fail with N = 0 yields an empty deny list.
constexpr std::array<std::string_view, 0> kOpenerDeny = {};

// --- assembly -----------------------------------------------------------------------------------

shell::WindowSettings to_window_settings(const WindowRow& row) {
  shell::WindowSettings window;
  window.label = row.label;
  window.page = row.page;
  window.create_at_startup = row.create_at_startup;
  window.title = row.title;
  window.inner_size = row.inner_size;
  window.min_inner_size = row.min_inner_size;
  window.max_inner_size = row.max_inner_size;
  window.centered = row.centered;
  window.prevent_overflow = row.prevent_overflow;
  window.fullscreen = row.fullscreen;
  window.maximized = row.maximized;
  window.resizable = row.resizable;
  window.maximizable = row.maximizable;
  window.minimizable = row.minimizable;
  window.closable = row.closable;
  window.focus = row.focus;
  window.focusable = row.focusable;
  window.visible = row.visible;
  window.decorations = row.decorations;
  window.shadow = row.shadow;
  window.transparent = row.transparent;
  window.always_on_top = row.always_on_top;
  window.always_on_bottom = row.always_on_bottom;
  window.visible_on_all_workspaces = row.visible_on_all_workspaces;
  window.content_protected = row.content_protected;
  window.accept_first_mouse = row.accept_first_mouse;
  window.drag_drop_enabled = row.drag_drop_enabled;
  window.zoom_hotkeys_enabled = row.zoom_hotkeys_enabled;
  window.incognito = row.incognito;
  window.javascript_disabled = row.javascript_disabled;
  window.allow_link_preview = row.allow_link_preview;
  window.browser_extensions_enabled = row.browser_extensions_enabled;
  return window;
}

// Always throws. For example, fail("version", "x") throws a runtime_error whose text is: invalid
// compiled-in version: "x" (the quotes included).
[[noreturn]] void fail(std::string_view what, std::string_view text) {
  throw std::runtime_error("invalid compiled-in " + std::string(what) + ": \"" + std::string(text) +
                           "\"");
}

// Only the development server URL goes through here, hence the fixed label in the error.
shell::Url parse_url_or_fail(std::string_view text) {
  auto url = shell::parse_url(text);
  if (!url) fail("development page server URL", text);
  return std::move(*url);
}

shell::SemanticVersion parse_version_or_fail(std::string_view text) {
  auto version = shell::parse_semantic_version(text);
  if (!version) fail("version", text);
  return std::move(*version);
}

// GlobPattern::parse returns nullopt for empty, NUL-holding or non-UTF-8 text, and that becomes a
// throw naming `what`.
shell::GlobPattern parse_glob_or_fail(std::string_view what, std::string_view text) {
  auto pattern = shell::GlobPattern::parse(text);
  if (!pattern) fail(what, text);
  return std::move(*pattern);
}

// N is the std::array size, so the vector is reserved exactly and the patterns keep the array's
// order. The first bad text throws and discards the patterns already parsed.
template <std::size_t N>
std::vector<shell::GlobPattern> parse_globs_or_fail(std::string_view what,
                                                    const std::array<std::string_view, N>& texts) {
  std::vector<shell::GlobPattern> patterns;
  patterns.reserve(N);
  for (const auto text : texts) patterns.push_back(parse_glob_or_fail(what, text));
  return patterns;
}

// Grants are pushed in facility order, then entry order, so a name listed twice has its grants in
// that order within one vector. Each grant sets only the window pattern and the local origin:
// webview labels, remote URL and scope stay empty, and nothing is added to denied.
shell::PermissionTable build_permission_table() {
  shell::PermissionTable table;
  for (const auto operations : kGrantedFacilities) {
    for (const auto operation : operations) {
      shell::Grant grant;
      // Parsed anew for every grant. "main" has no wildcard, so it matches only a window labelled
      // exactly main.
      grant.window_labels.push_back(parse_glob_or_fail("window-label pattern", kGrantedWindow));
      grant.origin = shell::OriginKind::local;
      // operator[] creates the empty vector on a name's first use; the second opener.open_url
      // entry appends to that same vector.
      table.grants[std::string(operation)].push_back(std::move(grant));
    }
  }
  // Allow and deny go into the ScopeList in field order. This is the only scope, keyed by the
  // facility name.
  table.scopes[std::string(kOpenerFacility)] = {
      parse_globs_or_fail("opener scope pattern", kOpenerAllow),
      parse_globs_or_fail("opener scope pattern", kOpenerDeny)};
  return table;
}

}  // namespace

shell::AppContext build_app_context() {
  // Default-constructed; members not assigned below keep their defaults.
  shell::AppContext context;

  // Parsed values first, in a fixed order: the dev server URL, the version, the patterns.
  context.development.dev_server_url = parse_url_or_fail(kDevServerUrl);
  context.development.frontend_dist = kFrontendDist;
  context.development.dev_build = kDevBuild;
  context.product.version = parse_version_or_fail(kVersion);
  // A throw from any parse step leaves this function before the remaining assignments, so no
  // partly filled context is returned.
  context.permissions = build_permission_table();

  context.product.name = kProductName;
  context.product.authors = kAuthors;
  context.product.description = kDescription;
  context.product.package_name = kPackageName;
  context.identifier = kIdentifier;
  // The same constant that local_origins puts into LocalOrigins.
  context.builtin_scheme = kBuiltinScheme;
  context.windows.push_back(to_window_settings(kMainWindow));
  context.security = {};  // no policy, no prototype freezing, no isolation, no file protocol
  context.global_bridge_object = true;
  // Width and height, then the RGBA bytes from the data embedded at build time.
  context.default_window_icon = {kWindowIconSide, kWindowIconSide, embedded::window_icon_rgba()};
  context.icon_files.assign(kIconFiles.begin(), kIconFiles.end());
  context.page_bridge_scripts = shell::page_scripts::page_bridge_scripts();
  context.assets.entries = embedded::assets();
  // A single entry: the quoted "'sha256-<base64>'" hash of the decompressed login script.
  context.assets.script_hashes = {std::string(embedded::login_script_hash())};
  return context;
}

// Built from this file's scheme and host constants rather than from the context's own fields; the
// context supplies only the dev flag and the server URL. With the compiled-in URL, origin() joins
// scheme http, host localhost and port 8080 into the origin text. Outside dev builds, dev stays
// nullopt and only the built-in origin counts as local.
shell::LocalOrigins local_origins(const shell::AppContext& context) {
  shell::LocalOrigins origins;
  origins.builtin_scheme = kBuiltinScheme;
  origins.builtin_host = kBuiltinHost;
  if (context.development.dev_build) origins.dev = context.development.dev_server_url.origin();
  return origins;
}

}  // namespace quillmere
