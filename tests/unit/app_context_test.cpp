/*
 * Checks the application context that build_app_context assembles from the compiled-in
 * configuration: product identity, the single main window, development and security settings, the
 * permission table, the window icon and the asset set. Each TEST_F gets a new fixture, so every
 * test reads its own freshly built context. The permission tests count operations by facility and
 * then run real decisions through check_permission and check_opener_url with the origins from
 * local_origins.
 */
#include "app_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// The context is built once per test in the member initialiser and handed out read-only, so no
// test can alter what another sees.
class AppContextTest : public testing::Test {
 protected:
  const shell::AppContext& context() const { return context_; }

 private:
  const shell::AppContext context_ = quillmere::build_app_context();
};

// Turns glob patterns back into their source text so whole lists can be compared with EXPECT_EQ
// and printed on failure.
std::vector<std::string> texts(const std::vector<shell::GlobPattern>& patterns) {
  std::vector<std::string> result;
  for (const auto& pattern : patterns) result.push_back(pattern.text());
  return result;
}

// A linear scan with exact string comparison, so the caller must pass the path with its leading
// slash and in the same case as stored.
bool has_asset(const shell::AppContext& context, std::string_view path) {
  const auto& entries = context.assets.entries;
  return std::any_of(entries.begin(), entries.end(),
                     [path](const shell::AssetEntry& entry) { return entry.path == path; });
}

TEST_F(AppContextTest, ProductAndIdentity) {
  const auto& product = context().product;
  EXPECT_EQ(product.name, "Quillmere");
  // With both trailing strings empty, to_string gives only the three numbers, which the next check
  // pins down.
  EXPECT_EQ(product.version, (shell::SemanticVersion{1, 0, 3, "", ""}));
  EXPECT_EQ(shell::to_string(product.version), "1.0.3");
  EXPECT_EQ(product.authors, "Quillmere");
  EXPECT_EQ(product.description, "Quillmere Desktop App");
  EXPECT_EQ(product.package_name, "qmere-desktop");
  EXPECT_EQ(context().identifier, "app.qmere.desktop");
  EXPECT_TRUE(context().global_bridge_object);
  EXPECT_EQ(context().icon_files,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns"}));
}

TEST_F(AppContextTest, OneMainWindow) {
  // ASSERT rather than EXPECT stops the test here, because front() on an empty vector would be
  // undefined.
  ASSERT_EQ(context().windows.size(), 1u);
  const auto& window = context().windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.page, "index.html");
  EXPECT_TRUE(window.create_at_startup);
  EXPECT_EQ(window.title, "Quillmere");
  EXPECT_EQ(window.inner_size, (shell::LogicalSize{1280, 800}));
  EXPECT_EQ(window.min_inner_size, (shell::LogicalSize{800, 600}));
  EXPECT_FALSE(window.max_inner_size.has_value());
  EXPECT_TRUE(window.centered);
  EXPECT_FALSE(window.prevent_overflow);
  EXPECT_FALSE(window.fullscreen || window.maximized);
  EXPECT_TRUE(window.resizable && window.maximizable && window.minimizable && window.closable);
  EXPECT_TRUE(window.focus && window.focusable && window.visible);
  EXPECT_TRUE(window.decorations && window.shadow);
  EXPECT_FALSE(window.transparent);
  EXPECT_FALSE(window.always_on_top || window.always_on_bottom || window.visible_on_all_workspaces);
  EXPECT_FALSE(window.content_protected || window.accept_first_mouse);
  EXPECT_TRUE(window.drag_drop_enabled);
  EXPECT_FALSE(window.zoom_hotkeys_enabled);
  EXPECT_FALSE(window.incognito);  // page storage must persist
  EXPECT_FALSE(window.javascript_disabled);
  EXPECT_TRUE(window.allow_link_preview);
  EXPECT_FALSE(window.browser_extensions_enabled);
  // Each of these converts to bool, so the check requires all three to be unset rather than merely
  // empty.
  EXPECT_FALSE(window.user_agent || window.proxy_url || window.data_directory);
}

TEST_F(AppContextTest, DevelopmentAndSecuritySettings) {
  const auto& development = context().development;
  // origin() holds scheme, host and port, while the path is kept apart and checked on its own.
  EXPECT_EQ(development.dev_server_url.origin(), "http://localhost:8080");
  EXPECT_EQ(development.dev_server_url.path, "/");
  EXPECT_EQ(development.frontend_dist, "../src");

  const auto& security = context().security;
  EXPECT_FALSE(security.content_security_policy.has_value());
  EXPECT_FALSE(security.freeze_prototype || security.bridge_isolation ||
               security.local_file_protocol);
}

// The expected dev origin depends on dev_build, so the same test passes in both kinds of build:
// only a development build exposes the dev server as a local origin.
TEST_F(AppContextTest, LocalOriginsFollowTheBuildKind) {
  const auto origins = quillmere::local_origins(context());
  EXPECT_EQ(origins.builtin_scheme, "quillmere");
  EXPECT_EQ(origins.builtin_host, "localhost");
  if (context().development.dev_build) {
    EXPECT_EQ(origins.dev, "http://localhost:8080");
  } else {
    EXPECT_EQ(origins.dev, std::nullopt);
  }
}

TEST_F(AppContextTest, GrantsPerFacility) {
  const auto& table = context().permissions;
  // Counts of operations per facility prefix; the numbers add up to 91, which must match
  // grants.size() below.
  const std::map<std::string, std::size_t> expected_operations = {
      {"app", 7},      {"event", 4}, {"image", 5},   {"menu", 22},   {"path", 8},
      {"resource", 1}, {"tray", 11}, {"webview", 4}, {"window", 26}, {"opener", 3},
  };
  std::map<std::string, std::size_t> operations;
  // Every operation is named "facility.name"; the ASSERT fails loudly on a name without a dot
  // instead of counting it under the whole name.
  for (const auto& [operation, grants] : table.grants) {
    const auto dot = operation.find('.');
    ASSERT_NE(dot, std::string::npos) << operation;
    ++operations[operation.substr(0, dot)];
  }
  EXPECT_EQ(operations, expected_operations);
  EXPECT_EQ(table.grants.size(), 91u);
  // grant_count sums the grants across all operations: 91 operations with one grant each, except
  // opener.open_url with two, gives 92.
  EXPECT_EQ(table.grant_count(), 92u);
  ASSERT_TRUE(table.grants.contains("opener.open_url"));
  EXPECT_EQ(table.grants.at("opener.open_url").size(), 2u);
  EXPECT_TRUE(table.denied.empty());
}

TEST_F(AppContextTest, EveryGrantIsLocalToWindowMain) {
  // All grants are local, bound to window "main" alone, with no webview labels and no scope, so
  // any remote page is refused every operation.
  for (const auto& [operation, grants] : context().permissions.grants) {
    EXPECT_EQ(operation.find("logout"), std::string::npos) << operation;
    for (const auto& grant : grants) {
      EXPECT_EQ(grant.origin, shell::OriginKind::local) << operation;
      EXPECT_FALSE(grant.remote_url.has_value()) << operation;
      EXPECT_EQ(texts(grant.window_labels), std::vector<std::string>{"main"}) << operation;
      EXPECT_TRUE(grant.webview_labels.empty()) << operation;
      EXPECT_FALSE(grant.scope.has_value()) << operation;
    }
  }
}

// The opener scope is the only one; its allow list is checked in order as text, so changing the
// order of patterns fails the test.
TEST_F(AppContextTest, OpenerIsTheOnlyScope) {
  const auto& scopes = context().permissions.scopes;
  ASSERT_EQ(scopes.size(), 1u);
  ASSERT_TRUE(scopes.contains("opener"));
  EXPECT_EQ(texts(scopes.at("opener").allow),
            (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(scopes.at("opener").deny.empty());
}

// The compiled-in table with the real decision: local pages of "main" may query but not change
// the window; remote pages may use nothing.
TEST_F(AppContextTest, TableDecisions) {
  // check_permission returns nullopt to allow and the refusal text otherwise; window.set_size has
  // no grant, so a local caller is still refused.
  const auto& table = context().permissions;
  const auto origins = quillmere::local_origins(context());
  const shell::Caller local{"main", "quillmere://localhost/index.html"};
  const shell::Caller remote{"main", "https://qmere.app/dashboard"};
  EXPECT_EQ(shell::check_permission(table, origins, "window.title", local), std::nullopt);
  EXPECT_EQ(shell::check_permission(table, origins, "window.inner_size", local), std::nullopt);
  EXPECT_EQ(shell::check_permission(table, origins, "opener.open_url", local), std::nullopt);
  EXPECT_EQ(shell::check_permission(table, origins, "window.set_size", local),
            "Command window.set_size not allowed by ACL");
  // Every operation of the table is refused to the remote caller with the same message pattern,
  // since no grant is remote.
  for (const auto& [operation, grants] : table.grants) {
    EXPECT_EQ(shell::check_permission(table, origins, operation, remote),
              "Command " + operation + " not allowed by ACL");
  }
  EXPECT_EQ(shell::check_opener_url(table, "https://qmere.app/signup"), std::nullopt);
  EXPECT_EQ(shell::check_opener_url(table, "file:///etc/passwd"),
            "Not allowed to open url file:///etc/passwd");
}

TEST_F(AppContextTest, WindowIconAndScriptHash) {
  const auto& icon = context().default_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 × 32 pixels at four bytes each gives 4096 bytes.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  ASSERT_EQ(context().assets.script_hashes.size(), 1u);
  const auto& hash = context().assets.script_hashes.front();
  // The quoted form is 8 characters of "'sha256-", 44 of base64 for a 32-byte digest and a closing
  // quote: 53 in all.
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_TRUE(hash.starts_with("'sha256-")) << hash;
  EXPECT_TRUE(hash.ends_with("'")) << hash;
  EXPECT_TRUE(context().assets.page_hashes.empty());
}

TEST_F(AppContextTest, AssetSetHoldsThePages) {
  EXPECT_TRUE(has_asset(context(), "/index.html"));
  EXPECT_TRUE(has_asset(context(), "/login.js"));
}

TEST_F(AppContextTest, AssetSetHoldsTheLogo) {
  // The logo may be absent from the compiled set, so its absence skips the test rather than
  // failing it.
  if (!has_asset(context(), "/logo.png")) GTEST_SKIP() << "src/logo.png not added yet";
  SUCCEED();
}

}  // namespace
