// The immutable record that the program hands to the shell at the build step: everything the
// shell needs to create the application, its one window and the window's web view.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permissions.h"
#include "shell/url.h"

namespace shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty when absent
  std::string build;        // empty when absent

  bool operator==(const SemanticVersion&) const = default;
};

// Strict "MAJOR.MINOR.PATCH[-PRE][+BUILD]" (semver 2.0.0); nullopt when the text is not one.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);
std::string to_string(const SemanticVersion& version);

struct ProductInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct LogicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// One window of the configuration. Sizes are logical units and describe the web view (the content
// area); where a value is the shell's standard it is listed because behaviour rests on it.
struct WindowSettings {
  std::string label;
  std::string page;  // relative to the built-in origin
  bool create_at_startup = true;
  std::string title;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
  std::optional<LogicalSize> max_inner_size;
  bool centered = true;
  bool prevent_overflow = false;
  bool fullscreen = false;
  bool maximized = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool focusable = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool accept_first_mouse = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;  // never on: page storage must persist
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool browser_extensions_enabled = false;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> data_directory;
};

// One compiled-in asset: its path (leading "/") and its bytes, Brotli-compressed.
struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

struct BuiltinAssetSet {
  std::span<const AssetEntry> entries;
  std::vector<std::string> script_hashes;  // "'sha256-…'" source expressions
  std::map<std::string, std::vector<std::string>> page_hashes;
};

struct DevelopmentSettings {
  Url dev_server_url;         // the development page server
  std::string frontend_dist;  // the folder whose files became the asset set
  bool dev_build = false;     // load pages from dev_server_url instead of the built-in origin
};

struct SecuritySettings {
  std::optional<std::string> content_security_policy;  // none: pages are served unchanged
  bool freeze_prototype = false;
  bool bridge_isolation = false;
  bool local_file_protocol = false;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

struct AppContext {
  ProductInfo product;
  std::string identifier;      // reverse-domain application id
  std::string builtin_scheme;  // the built-in origin is <scheme>://localhost; fixed for all versions
  std::vector<WindowSettings> windows;
  DevelopmentSettings development;
  SecuritySettings security;
  bool global_bridge_object = true;
  WindowIcon default_window_icon;
  std::vector<std::string> icon_files;  // packaging icons, in order
  PermissionTable permissions;
  std::vector<std::string> page_bridge_scripts;  // the shell's page API, then the opener's
  BuiltinAssetSet assets;
};

}  // namespace shell
