/*
 * Tests the built-in asset server: find_asset looks up and Brotli-decompresses an entry,
 * serve_builtin_request turns a URL on the built-in origin into a path, tries several keys, falls
 * back to the sign-in page and sets headers, content_type_for sniffs bytes before it looks at the
 * extension, and percent_decode_lossy decodes request paths. Fixtures are compressed at run time
 * with the Brotli encoder and kept alive by FixtureAssets, because an asset set only views bytes
 * it does not own. The last test repeats the main checks on the real embedded set.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "embedded_assets.h"
#include "shell/assets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kOrigin = "quillmere://localhost";
// Two 8-byte pieces with explicit lengths, so the embedded NUL bytes are kept; the sniffing table
// maps these bytes to image/png.
const std::string kPngHeader = std::string("\x89PNG\r\n\x1A\n", 8) + std::string("\0\0\0\rIHDR", 8);

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Any valid stream will do; a middling quality keeps the large fixture quick to build.
constexpr int kQuality = 5;

// Compresses in one call into a buffer sized by the encoder's upper bound; a bound of 0 (input too
// large to bound) falls back to the input size plus 1024.
Bytes brotli(std::string_view content) {
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  Bytes out(size == 0 ? content.size() + 1024 : size);
  // size is in-out: it passes in the buffer capacity and comes back as the length actually
  // written, which the resize then keeps.
  size = out.size();
  const bool ok = BrotliEncoderCompress(
      kQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
      reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
  // A failed compression is reported but still returns bytes, so the test using the fixture goes
  // on and shows its own failures too.
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// Owns the compressed bytes behind an asset set whose entries only view them.
class FixtureAssets {
 public:
  // entries_ points into the byte vectors of stored_, and set_ views entries_, so stored_ must not
  // change after this loop.
  FixtureAssets(std::vector<std::pair<std::string, Bytes>> stored) : stored_(std::move(stored)) {
    for (const auto& [path, data] : stored_) entries_.push_back({path, data});
    set_.entries = entries_;
  }
  // A copy would keep views into the original's storage, so copying is deleted; with copying
  // declared, no implicit move exists either.
  FixtureAssets(const FixtureAssets&) = delete;
  FixtureAssets& operator=(const FixtureAssets&) = delete;

  const shell::BuiltinAssetSet& set() const { return set_; }

 private:
  std::vector<std::pair<std::string, Bytes>> stored_;
  std::vector<shell::AssetEntry> entries_;
  shell::BuiltinAssetSet set_;
};

// Keeps the first half of a valid stream, e.g. 60 bytes of a 120-byte stream, so the decoder runs
// out of input mid-stream.
Bytes truncated(Bytes compressed) {
  compressed.resize(compressed.size() / 2);
  return compressed;
}

constexpr std::string_view kIndex = "<!DOCTYPE html><title>Sign in</title>";
constexpr std::string_view kScript = "export function handleLogin() {}\n";

// Paths are kept in sorted order, as in the generated set.
const FixtureAssets& site() {
  // A function-local static, so the fixture is compressed once on first use and shared by every
  // test that calls site().
  static const FixtureAssets assets({
      {"/bad.html", brotli("caf\xE9 <p>")},
      {"/broken.js", truncated(brotli(std::string(200, 'x') + "truncated"))},
      {"/docs/index.html", brotli("<h1>Docs</h1>")},
      {"/guide.html", bytes_of("not a brotli stream at all, no sir")},
      {"/guide/index.html", brotli("Guide home")},
      {"/index.html", brotli(kIndex)},
      {"/login.js", brotli(kScript)},
      {"/logo.png", brotli(kPngHeader + "pixels")},
      {"/raw.bin", brotli(std::string("\xFF\x00\xFE", 3))},
      {"/report.csv.html", brotli("a,b\n1,2\n")},
  });
  return assets;
}

TEST(AssetLookup, DecompressesEntriesAndRejectsBadStreams) {
  // A hit returns the whole decompressed content; lookup works with or without the leading slash
  // but is case-sensitive.
  EXPECT_EQ(text_of(*shell::find_asset(site().set(), "/login.js")), kScript);
  EXPECT_EQ(text_of(*shell::find_asset(site().set(), "login.js")), kScript) << "no leading /";
  EXPECT_EQ(text_of(*shell::find_asset(site().set(), "docs/index.html")), "<h1>Docs</h1>");
  EXPECT_FALSE(shell::find_asset(site().set(), "/missing"));
  EXPECT_FALSE(shell::find_asset(site().set(), ""));
  EXPECT_FALSE(shell::find_asset(site().set(), "/Login.js")) << "paths are case-sensitive";
  // Truncated or non-Brotli data gives no value at all rather than a partial body.
  EXPECT_FALSE(shell::find_asset(site().set(), "/broken.js")) << "truncated stream";
  EXPECT_FALSE(shell::find_asset(site().set(), "/guide.html")) << "not Brotli";
}

// A valid stream of empty content is found and empty, zero stored bytes are not a valid stream,
// and a complete stream followed by even one extra byte is refused.
TEST(AssetLookup, RejectsStreamsWithTrailingBytesAndKeepsEmptyFiles) {
  Bytes trailing = brotli("complete");
  trailing.push_back(0x00);
  const FixtureAssets assets(
      {{"/empty.txt", brotli("")}, {"/nothing", Bytes()}, {"/trailing", std::move(trailing)}});
  const auto empty = shell::find_asset(assets.set(), "/empty.txt");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(shell::find_asset(assets.set(), "/nothing"));
  EXPECT_FALSE(shell::find_asset(assets.set(), "/trailing"));
}

// Sizes are not stored, so a stream that expands far beyond its compressed size must still decode
// whole; random runs keep it from being trivially small.
TEST(AssetLookup, DecodesContentManyTimesLargerThanItsStream) {
  // A fixed seed keeps the content the same on every run.
  std::mt19937 random(7);
  std::string content;
  // 64 blocks of 16 random bytes and a 16 KiB run of one letter give 64 × 16400 = 1,049,600 bytes.
  for (int block = 0; block < 64; ++block) {
    for (int i = 0; i < 16; ++i) content += static_cast<char>(random() & 0xFF);
    content.append(16 * 1024, static_cast<char>('a' + block % 26));
  }
  const Bytes compressed = brotli(content);
  // Requires a ratio above 20, i.e. a stream under 52,480 bytes, so the decoder must grow its
  // output well past the input size.
  ASSERT_LT(compressed.size() * 20, content.size());
  const FixtureAssets assets({{"/big.bin", compressed}});
  const auto decoded = shell::find_asset(assets.set(), "/big.bin");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(text_of(*decoded), content);
}

// Each URL must give status 200, the expected body and exactly the two headers in this order;
// EXPECT_EQ on the vector makes header order part of the contract.
TEST(AssetServer, ServesRequestsTable) {
  struct Case {
    std::string url;
    std::string body;  // identifies the served asset
    std::string type;
  };
  const std::string index(kIndex);
  // Short name for the origin so the table rows stay on one line each.
  const std::string o(kOrigin);
  const Case cases[] = {
      {o, index, "text/html"},
      {o + "/", index, "text/html"},
      {o + "/index.html", index, "text/html"},
      {o + "/index.html?logout=1", index, "text/html"},
      {o + "?logout=1", index, "text/html"},
      {o + "/#frag", index, "text/html"},
      {o + "/login.js#x?y=1", std::string(kScript), "text/javascript"},
      {o + "/login.js?v=2#x", std::string(kScript), "text/javascript"},
      {o + "/login.js/", std::string(kScript), "text/javascript"},
      {o + "/login%2Ejs", std::string(kScript), "text/javascript"},
      {o + "/login%2ejs", std::string(kScript), "text/javascript"},
      {o + "/logo.png", kPngHeader + "pixels", "image/png"},
      // Unknown names give the sign-in page, typed by its bytes, not by the requested name.
      {o + "/missing", index, "text/html"},
      {o + "/dashboard", index, "text/html"},
      {o + "/assets/app.css", index, "text/html"},
      {o + "/data.json", index, "text/html"},
      // Directory and extension-less resolution.
      {o + "/docs", "<h1>Docs</h1>", "text/html"},
      {o + "/docs/", "<h1>Docs</h1>", "text/html"},
      // The type follows the requested name even when "name.html" was served.
      {o + "/report.csv", "a,b\n1,2\n", "text/csv"},
      // A corrupt "/guide.html" is skipped for the next key.
      {o + "/guide", "Guide home", "text/html"},
      {o + "/broken.js", index, "text/html"},
      // HTML bodies are repaired to valid UTF-8; other assets go out untouched.
      {o + "/bad.html", "caf\xEF\xBF\xBD <p>", "text/html"},
      {o + "/raw.bin", std::string("\xFF\x00\xFE", 3), "application/octet-stream"},
      // Only the compiled-in map is consulted: traversal and NUL simply miss.
      {o + "/../index.html", index, "text/html"},
      {o + "/..%2Flogin.js", index, "text/html"},
      {o + "/login.js%00", index, "text/html"},
      {o + "/%FF", index, "text/html"},
      // Another origin (or a look-alike prefix without our scheme) has an empty path.
      {"https://example.com/login.js", index, "text/html"},
      {"quillmere:/localhost/login.js", index, "text/html"},
      {"", index, "text/html"},
  };
  // Query strings and fragments are cut off whichever comes first ("#x?y=1" is all fragment), a
  // trailing slash is dropped and the path is percent-decoded before lookup.
  for (const Case& c : cases) {
    const shell::Response response = shell::serve_builtin_request(site().set(), kOrigin, c.url);
    EXPECT_EQ(response.status, 200) << c.url;
    EXPECT_EQ(text_of(response.body), c.body) << c.url;
    EXPECT_EQ(response.headers,
              (Headers{{"Access-Control-Allow-Origin", o}, {"Content-Type", c.type}}))
        << c.url;
  }
}

// With the sign-in page unreadable there is no fallback, so a miss becomes status 500 with a
// plain-text message naming the decoded path without its leading slash, query or trailing slash;
// an empty path names index.html.
TEST(AssetServer, MissingIndexGivesErrorResponse) {
  const FixtureAssets assets(
      {{"/index.html", truncated(brotli(kIndex))}, {"/login.js", brotli(kScript)}});
  const std::string o(kOrigin);
  const std::pair<std::string, std::string> cases[] = {
      {o, "asset not found: index.html"},
      {o + "/", "asset not found: index.html"},
      {o + "/nope/?a=1", "asset not found: nope"},
      {o + "/a%20b", "asset not found: a b"},
      {o + "/%FF", "asset not found: \xEF\xBF\xBD"},
  };
  for (const auto& [url, body] : cases) {
    const shell::Response response = shell::serve_builtin_request(assets.set(), kOrigin, url);
    EXPECT_EQ(response.status, 500) << url;
    EXPECT_EQ(text_of(response.body), body) << url;
    // Error responses list Content-Type first, unlike successful ones, and the vector comparison
    // checks that order.
    EXPECT_EQ(response.headers,
              (Headers{{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", o}}))
        << url;
  }
  // Other entries are still served normally while the sign-in page is broken.
  const shell::Response script =
      shell::serve_builtin_request(assets.set(), kOrigin, o + "/login.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(text_of(script.body), kScript);

  // An empty asset set has no sign-in page either, so any request ends in the same 500 response.
  const shell::Response none = shell::serve_builtin_request({}, kOrigin, o + "/index.html");
  EXPECT_EQ(none.status, 500);
  EXPECT_EQ(text_of(none.body), "asset not found: index.html");
}

// HTML tags are recognised after leading whitespace and in any case, but only when the tag name is
// followed by a space or ">", so "<abbr>", "<a" and "<br/>" stay text/plain; an XML declaration
// must start at the first byte.
TEST(ContentSniffing, TypesTable) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;
  };
  // Only a lower-case ".svg" name skips sniffing; "icon.SVG" is sniffed like any other name.
  const Case cases[] = {
      {"logo", kPngHeader, "image/png"},
      {"logo.txt", kPngHeader, "image/png"},
      {"page", "<!DOCTYPE html><html>", "text/html"},
      {"page.txt", " \t\r\n\f<HtMl lang=en>", "text/html"},
      {"page.txt", "<!doctype HTML>", "text/html"},
      {"page.txt", "<a>", "text/html"},
      {"page.txt", "<A href=x>", "text/html"},
      {"page.txt", "<abbr>", "text/plain"},
      {"page.txt", "<a", "text/plain"},
      {"page.txt", "<br/>", "text/plain"},
      {"page.txt", "<p>", "text/html"},
      {"page.txt", "<!-- note -->", "text/html"},
      {"page.txt", "<!---->", "text/plain"},
      {"page.txt", "x<html>", "text/plain"},
      {"page.txt", " \n ", "text/plain"},
      // An .svg name skips sniffing altogether.
      {"icon.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"icon.svg", "<html>", "image/svg+xml"},
      {"icon.svg", kPngHeader, "image/svg+xml"},
      {"icon.SVG", "<html>", "text/html"},
      {"feed.txt", "<?xml version=\"1.0\"?>", "text/xml"},
      {"feed.txt", " <?xml", "text/plain"},
      {"run.txt", "#!/bin/sh\n", "application/x-sh"},
      {"f.txt", "wOF2rest", "font/woff2"},
      {"f.txt", "wOFFrest", "font/woff"},
      {"f.txt", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"f.txt", "GIF89a", "image/gif"},
      {"f.txt", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"f.txt", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "audio/wav"},
      {"f.txt", "RIF", "text/plain"},
      {"f.txt", std::string("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
      {"f.txt", std::string("\0\1\0\0", 4), "font/ttf"},
      {"f.txt", std::string("\0asm\1\0\0\0", 8), "application/wasm"},
      {"f.txt",
       std::string("\0\0\0\x18"
                   "ftypisom",
                   12),
       "video/mp4"},
      {"f.txt", "%PDF-1.7", "application/pdf"},
      {"f.txt", "\x1F\x8B\x08", "application/gzip"},
      {"f.txt", "PK\x03\x04", "application/zip"},
      {"f.txt",
       "\x7F"
       "ELF",
       "application/x-executable"},
      // No signature: the extension decides.
      {"style.css", "body{}", "text/css"},
      {"x.less", "a{}", "text/css"},
      {"data.csv", "a,b", "text/csv"},
      {"app.mjs", "export {}", "text/javascript"},
      {"app.js", "", "text/javascript"},
      {"data.json", "{}", "application/json"},
      {"data.jsonld", "{}", "application/ld+json"},
      {"clip.mp4", "xx", "video/mp4"},
      {"fav.ico", "xx", "image/vnd.microsoft.icon"},
      {"blob.bin", "xx", "application/octet-stream"},
      {"doc.rtf", "{\\rtf1", "application/rtf"},
      {"readme.txt", "hello", "text/plain"},
      {"icon.svg", "", "image/svg+xml"},
      {"APP.JS", "x", "text/html"},
      {"archive.tar.gz", "xx", "text/html"},
      {"js", "x", "text/javascript"},
      {"noext", "plain", "text/html"},
      {"dir.css/file", "x", "text/html"},
      {"", "", "text/html"},
  };
  // With no signature the text after the last dot decides, compared case-sensitively, or the whole
  // name when there is no dot ("js" gives text/javascript); unknown or missing extensions, and
  // names whose dot sits in a directory part, give text/html.
  for (const Case& c : cases) {
    EXPECT_EQ(shell::content_type_for(c.name, bytes_of(c.bytes)), c.type)
        << c.name << " / " << testing::PrintToString(c.bytes);
  }
}

// Only "%" followed by two hex digits of either case is decoded; any other "%" stays literal, so
// "%%41" keeps the first "%" and decodes the rest to "A". "+" is not turned into a space.
TEST(PercentDecoding, DecodesTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"/login.js", "/login.js"},
      {"/login%2Ejs", "/login.js"},
      {"a%2fb", "a/b"},
      {"a%2Fb", "a/b"},
      {"%zz", "%zz"},
      {"%", "%"},
      {"%2", "%2"},
      {"100%", "100%"},
      {"%%41", "%A"},
      {"%4", "%4"},
      {"a+b", "a+b"},
      {"%20", " "},
      {"%C3%A9", "\xC3\xA9"},
      {"caf%C3%A9!", "caf\xC3\xA9!"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%C3", "\xEF\xBF\xBD"},
      {"a%C3b",
       "a\xEF\xBF\xBD"
       "b"},
      {"raw\xFF", "raw\xEF\xBF\xBD"},
      {"%00", std::string(1, '\0')},
      {"a%00%FF", std::string("a\0\xEF\xBF\xBD", 5)},
  };
  // After decoding, byte sequences that are not valid UTF-8, decoded or raw, become the
  // replacement character, while a decoded NUL is kept as a byte.
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(shell::percent_decode_lossy(input), expected) << input;
  }
}

TEST(AssetServer, EmbeddedAssetsDecompressAndServe) {
  const shell::BuiltinAssetSet assets{quillmere::embedded::assets(), {}, {}};
  // An empty embedded set would make the loops below pass vacuously, so it fails the test first.
  ASSERT_FALSE(assets.entries.empty());
  for (const shell::AssetEntry& entry : assets.entries) {
    EXPECT_TRUE(entry.path.starts_with('/')) << entry.path;
    EXPECT_TRUE(shell::find_asset(assets, entry.path).has_value()) << entry.path;
  }
  const std::string o(kOrigin);
  const std::pair<std::string, std::string> cases[] = {
      {o + "/index.html", "text/html"},
      {o, "text/html"},
      {o + "/login.js", "text/javascript"},
  };
  for (const auto& [url, type] : cases) {
    const shell::Response response = shell::serve_builtin_request(assets, kOrigin, url);
    EXPECT_EQ(response.status, 200) << url;
    EXPECT_FALSE(response.body.empty()) << url;
    EXPECT_EQ(response.headers,
              (Headers{{"Access-Control-Allow-Origin", o}, {"Content-Type", type}}))
        << url;
  }
  for (const shell::AssetEntry& entry : assets.entries) {
    if (!entry.path.ends_with(".png")) continue;
    const shell::Response image =
        shell::serve_builtin_request(assets, kOrigin, o + std::string(entry.path));
    // Index 1 is Content-Type because successful responses put Access-Control-Allow-Origin first.
    EXPECT_EQ(image.headers.at(1).second, "image/png") << entry.path;
  }
}

}  // namespace
