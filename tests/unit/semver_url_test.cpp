/*
 * Checks that parse_semantic_version accepts valid strings and rejects malformed ones. Each parsed
 * version must print back to its exact input through to_string. It also checks that parse_url
 * splits an absolute URL into scheme, host, port and path, and rebuilds the origin.
 */
#include <gtest/gtest.h>

#include "shell/context.h"
#include "shell/url.h"

namespace {

TEST(SemanticVersion, ParsesValidVersions) {
  struct Case {
    const char* text;
    shell::SemanticVersion expected;
  };
  // The fields are major, minor, patch, pre-release and build, with empty strings for absent
  // parts. Build metadata keeps leading zeros, as in 0001.
  const Case cases[] = {
      {"1.0.3", {1, 0, 3, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30-rc.1+build.5", {10, 20, 30, "rc.1", "build.5"}},
      {"1.2.3+0001", {1, 2, 3, "", "0001"}},
  };
  for (const auto& c : cases) {
    const auto parsed = shell::parse_semantic_version(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
    EXPECT_EQ(shell::to_string(*parsed), c.text);
  }
}

TEST(SemanticVersion, RejectsInvalidVersions) {
  // Rejected: too few or too many parts, leading zeros, an empty or numeric-zero-led pre-release,
  // empty build or identifiers, a prefix, trailing space, a negative number and a non-ASCII
  // letter.
  for (const char* text : {"", "1", "1.0", "1.0.3.4", "01.0.3", "1.0.3-", "1.0.3-01", "1.0.3+",
                           "1.0.3-a..b", "v1.0.3", "1.0.3 ", "1.-1.3", "1.0.3-ä"}) {
    EXPECT_FALSE(shell::parse_semantic_version(text).has_value()) << '"' << text << '"';
  }
}

TEST(Url, ParsesOriginParts) {
  const auto url = shell::parse_url("http://localhost:8080/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "http");
  EXPECT_EQ(url->host, "localhost");
  EXPECT_EQ(url->port, 8080);
  EXPECT_EQ(url->path, "/");
  // origin() keeps the explicit port and drops the path and query.
  EXPECT_EQ(url->origin(), "http://localhost:8080");
  EXPECT_EQ(shell::parse_url("quillmere://localhost/index.html?logout=1")->origin(),
            "quillmere://localhost");
  EXPECT_FALSE(shell::parse_url("not a url").has_value());
  EXPECT_FALSE(shell::parse_url("/relative/path").has_value());
}

}  // namespace
