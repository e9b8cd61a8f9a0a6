/*
 * Tests the shell's access checks. classify_page sorts a page URL into local or remote for a given
 * LocalOrigins set. check_permission combines that kind with a PermissionTable's grants, denials
 * and window-label globs to allow or refuse an operation. check_opener_url screens URLs against
 * the opener scope's allow and deny globs. Each expectation is either nullopt for allowed or an
 * exact refusal message, so rewording those messages breaks these tests.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

using shell::OriginKind;

// The release set has no development server, so only the built-in scheme and host are local. The
// dev set adds one http origin, which the tests expect to match exactly on scheme, host and port.
const shell::LocalOrigins kReleaseOrigins{"quillmere", "localhost", std::nullopt};
const shell::LocalOrigins kDevOrigins{"quillmere", "localhost", "http://localhost:8080"};

// The grant serves only local pages of windows whose label matches the glob; remote_url is left
// unset.
shell::Grant local_grant(const char* window) {
  shell::Grant grant;
  grant.window_labels.emplace_back(window);
  grant.origin = OriginKind::local;
  return grant;
}

// The URL pattern must match the whole page URL. The cases expect a lookalike host, or the pattern
// text inside a query string, to be refused.
shell::Grant remote_grant(const char* window, const char* url_pattern) {
  shell::Grant grant;
  grant.window_labels.emplace_back(window);
  grant.origin = OriginKind::remote;
  grant.remote_url.emplace(url_pattern);
  return grant;
}

// A small table with one case of each kind of entry.
shell::PermissionTable sample_table() {
  shell::PermissionTable table;
  table.grants["window.title"].push_back(local_grant("main"));
  table.grants["opener.open_url"].push_back(local_grant("main"));
  // The repeated grant checks that a duplicate entry still lets main open URLs from a local page.
  table.grants["opener.open_url"].push_back(local_grant("main"));
  table.grants["event.emit"].push_back(local_grant("main"));
  // event.emit is both granted and denied, and the cases expect the denial to win.
  table.denied.push_back("event.emit");
  table.grants["service.sync"].push_back(remote_grant("main", "https://qmere.app/*"));
  table.grants["service.ping"].push_back(remote_grant("main", "*"));
  // The glob ma* lets main through and refuses other.
  table.grants["window.list"].push_back(local_grant("ma*"));
  return table;
}

// Builds a table whose only scope is opener, copying each pattern into allow or deny in the order
// given.
shell::PermissionTable opener_table(std::vector<const char*> allow, std::vector<const char*> deny) {
  shell::PermissionTable table;
  auto& scope = table.scopes["opener"];
  for (const char* pattern : allow) scope.allow.emplace_back(pattern);
  for (const char* pattern : deny) scope.deny.emplace_back(pattern);
  return table;
}

TEST(ClassifyPage, OnlyTheExactBuiltinOriginIsLocal) {
  // The cases differ only in how they dress the built-in host. User info, a port, a longer host or
  // a missing // all make the page remote. Only the scheme's case may vary, and a query or
  // fragment is ignored.
  const std::pair<const char*, OriginKind> cases[] = {
      {"quillmere://localhost/index.html?x#y", OriginKind::local},
      {"quillmere://localhost/", OriginKind::local},
      {"quillmere://localhost", OriginKind::local},
      {"QUILLMERE://localhost/index.html", OriginKind::local},  // schemes are case-insensitive
      {"quillmere://localhost.evil.com/", OriginKind::remote},
      {"quillmere://evil/", OriginKind::remote},
      {"quillmere://user@localhost/", OriginKind::remote},
      {"quillmere://localhost:80/", OriginKind::remote},
      {"quillmere://localhost@evil.com/", OriginKind::remote},
      {"quillmere:localhost/index.html", OriginKind::remote},
      {"http://localhost/", OriginKind::remote},
      {"https://qmere.app/dashboard", OriginKind::remote},
      {"http://localhost:8080/", OriginKind::remote},  // the dev server only counts when set
      {"about:blank", OriginKind::remote},
      {"not a url", OriginKind::remote},
      {"", OriginKind::remote},
  };
  // Streaming url into the assertion names the failing case in the output.
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(shell::classify_page(url, kReleaseOrigins), expected) << url;
  }
}

TEST(ClassifyPage, DevelopmentServerIsLocalOnlyWhenConfigured) {
  // With the dev origin configured, both it and the built-in origin are local. A different scheme,
  // another port, a numeric loopback address, user info or a suffixed host all stay remote.
  const std::pair<const char*, OriginKind> cases[] = {
      {"http://localhost:8080/", OriginKind::local},
      {"http://localhost:8080/index.html?logout=1", OriginKind::local},
      {"quillmere://localhost/index.html", OriginKind::local},
      {"http://localhost:8081/", OriginKind::remote},
      {"http://localhost/", OriginKind::remote},
      {"https://localhost:8080/", OriginKind::remote},
      {"http://localhost:8080.evil.com/", OriginKind::remote},
      {"http://user@localhost:8080/", OriginKind::remote},
      {"http://127.0.0.1:8080/", OriginKind::remote},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(shell::classify_page(url, kDevOrigins), expected) << url;
  }
}

TEST(CheckPermission, DecidesByOperationOriginAndWindow) {
  struct Case {
    const char* operation;
    const char* page;
    const char* window;
    const shell::LocalOrigins* origins;
    std::optional<std::string> expected;  // nullopt: allowed
  };
  // For example, the empty operation expects "Command  not allowed by ACL", with two spaces.
  const auto refused = [](const char* op) {
    return std::optional<std::string>("Command " + std::string(op) + " not allowed by ACL");
  };
  // Pointers let each Case pick which origin set its page is classified against.
  const shell::LocalOrigins* release = &kReleaseOrigins;
  const shell::LocalOrigins* dev = &kDevOrigins;
  const Case cases[] = {
      {"window.title", "quillmere://localhost/index.html", "main", release, std::nullopt},
      {"window.title", "quillmere://localhost.evil.com/", "main", release, refused("window.title")},
      {"window.title", "quillmere://user@localhost/", "main", release, refused("window.title")},
      {"window.title", "https://qmere.app/dashboard", "main", release, refused("window.title")},
      {"window.title", "quillmere://localhost/index.html", "other", release,
       refused("window.title")},
      {"window.title", "http://localhost:8080/", "main", release, refused("window.title")},
      {"window.title", "http://localhost:8080/", "main", dev, std::nullopt},
      {"window.title", "", "main", release, refused("window.title")},
      {"opener.open_url", "quillmere://localhost/index.html", "main", release, std::nullopt},
      {"opener.open_url", "https://qmere.app/", "main", release, refused("opener.open_url")},
      // Not in the table at all.
      {"window.set_size", "quillmere://localhost/index.html", "main", release,
       refused("window.set_size")},
      {"", "quillmere://localhost/index.html", "main", release, refused("")},
      // Granted, but listed as denied.
      {"event.emit", "quillmere://localhost/index.html", "main", release, refused("event.emit")},
      // A remote grant: only remote pages whose URL matches its pattern.
      {"service.sync", "https://qmere.app/dashboard", "main", release, std::nullopt},
      {"service.sync", "https://qmere.app.evil.com/", "main", release, refused("service.sync")},
      {"service.sync", "https://evil.com/?https://qmere.app/", "main", release,
       refused("service.sync")},
      {"service.sync", "quillmere://localhost/index.html", "main", release,
       refused("service.sync")},
      {"service.sync", "https://qmere.app/dashboard", "other", release, refused("service.sync")},
      // A remote grant never serves a local page, whatever its pattern.
      {"service.ping", "https://any.example/", "main", release, std::nullopt},
      {"service.ping", "quillmere://localhost/index.html", "main", release,
       refused("service.ping")},
      // Window-label patterns are globs.
      {"window.list", "quillmere://localhost/", "main", release, std::nullopt},
      {"window.list", "quillmere://localhost/", "other", release, refused("window.list")},
  };
  // One table serves every case. The window label goes first and the page URL second in the braced
  // argument.
  const auto table = sample_table();
  for (const auto& c : cases) {
    EXPECT_EQ(shell::check_permission(table, *c.origins, c.operation, {c.window, c.page}),
              c.expected)
        << c.operation << " from " << c.window << " at \"" << c.page << '"';
  }
}

TEST(CheckOpenerUrl, AllowsOnlyTheScopedSchemes) {
  // The allow list holds four scheme globs and there is no deny list. Besides foreign schemes, the
  // cases expect whitespace, control characters, an embedded NUL and DEL to be refused even after
  // an allowed prefix.
  const auto table = opener_table({"mailto:*", "tel:*", "http://*", "https://*"}, {});
  // The explicit length 20 keeps the NUL and the x after the 18-character prefix, which a plain
  // literal would cut off.
  const std::pair<std::string, bool> cases[] = {
      {"https://qmere.app/signup", true},
      {"https://example.org/a?b=c#d", true},
      {"http://any-host.example:8080/path", true},
      {"mailto:help@qmere.app", true},
      {"tel:+15551234567", true},
      {"file:///etc/passwd", false},
      {"ftp://files.example/x", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"quillmere://localhost/index.html", false},
      {"myapp://open", false},
      {"HTTP://x", false},  // matched as written; pages hand over serialised (lower-case) URLs
      {"https//qmere.app", false},
      {"not a url", false},
      {"", false},
      {"https://qmere.app/\nrm -rf ~", false},
      {"https://qmere.app/a b", false},
      {"https://qmere.app/\t", false},
      {std::string("https://qmere.app/\0x", 20), false},
      {"https://qmere.app/\x7f", false},
  };
  // A refusal is compared with the full message, which embeds the URL exactly as given.
  for (const auto& [url, allowed] : cases) {
    const auto result = shell::check_opener_url(table, url);
    if (allowed) {
      EXPECT_EQ(result, std::nullopt) << url;
    } else {
      EXPECT_EQ(result, "Not allowed to open url " + url) << url;
    }
  }
}

TEST(CheckOpenerUrl, DenyWinsAndNoScopeAllowsNothing) {
  // A deny glob overrides a matching allow glob. A table with no opener scope at all refuses every
  // URL.
  const auto table = opener_table({"https://*"}, {"https://blocked.example/*"});
  EXPECT_EQ(shell::check_opener_url(table, "https://fine.example/"), std::nullopt);
  EXPECT_EQ(shell::check_opener_url(table, "https://blocked.example/x"),
            "Not allowed to open url https://blocked.example/x");
  EXPECT_EQ(shell::check_opener_url(shell::PermissionTable{}, "https://fine.example/"),
            "Not allowed to open url https://fine.example/");
}

TEST(GlobPattern, MatchesWholeTextAndSurvivesCopyAndMove) {
  // ? stands for one character and * for any run, and the match is anchored at both ends. So one
  // extra character at either end fails, and so does a trailing NUL.
  const shell::GlobPattern pattern("https://*.example/?");
  EXPECT_TRUE(pattern.matches("https://a.example/x"));
  EXPECT_FALSE(pattern.matches("https://a.example/xy"));
  EXPECT_FALSE(pattern.matches("xhttps://a.example/x"));
  // Length 20 keeps the NUL after the 19 visible characters, leaving one character too many for ?.
  EXPECT_FALSE(pattern.matches(std::string("https://a.example/x\0", 20)));

  // The copy and then the move check that both the match behaviour and text() carry over.
  shell::GlobPattern copy = pattern;
  shell::GlobPattern moved = std::move(copy);
  EXPECT_TRUE(moved.matches("https://b.example/y"));
  EXPECT_EQ(moved.text(), "https://*.example/?");
  copy = moved;  // assigning to a moved-from pattern makes it whole again
  EXPECT_TRUE(copy.matches("https://c.example/z"));
}

TEST(GlobPattern, ParseRejectsUnusablePatterns) {
  // parse accepts a plain label. It returns nullopt for an empty pattern, an embedded NUL (length
  // 5 keeps it) and the single escaped byte.
  EXPECT_TRUE(shell::GlobPattern::parse("main").has_value());
  EXPECT_FALSE(shell::GlobPattern::parse("").has_value());
  EXPECT_FALSE(shell::GlobPattern::parse(std::string("ma\0in", 5)).has_value());
  EXPECT_FALSE(shell::GlobPattern::parse("\xff").has_value());
}

}  // namespace
