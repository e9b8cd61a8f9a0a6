/*
 * Tests the bridge between page and host: decode turns a page's JSON message into a request only
 * when it has the expected shape and key and stays within size and nesting limits, encode_answer
 * and encode_rejection build the reply envelope, calling_page and classify_page decide whether a
 * message counts as local, and with_bridge_key writes the key into the page API script. Every
 * refusal carries one of two fixed texts, so a page cannot learn which check failed.
 */
#include "bridge_protocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "page_scripts.h"

namespace {

namespace bridge = shell::bridge;
namespace page_scripts = shell::page_scripts;

// A key of 64 lower-case hex digits; kOtherKey differs only in its last character, so a match
// requires comparing the whole key.
const std::string kKey(64, 'a');
const std::string kOtherKey = std::string(63, 'a') + "b";

std::string message(const std::string& key = kKey, const std::string& command = "handle_logout",
                    const std::string& args = "{}",
                    const std::string& origin = "\"quillmere://localhost\"") {
  return R"({"key":")" + key + R"(","origin":)" + origin + R"(,"command":")" + command +
         R"(","args":)" + args + "}";
}

struct Case {
  const char* what;
  std::string text;
};

TEST(BridgeProtocol, AcceptsTheMessageThePageApiBuilds) {
  // The args object is re-serialised, so the parsed values are compared rather than the text; the
  // keys "b" and "a" may come back in another order.
  const auto decoded = bridge::decode(
      message(kKey, "shell:window.title", R"({"b":[1,{"c":null}],"a":"\u0000x"})"), kKey);
  ASSERT_TRUE(decoded.request) << decoded.error;
  EXPECT_EQ(decoded.request->command, "shell:window.title");
  EXPECT_EQ(decoded.request->page_origin, "quillmere://localhost");
  EXPECT_EQ(nlohmann::json::parse(decoded.request->args_json),
            nlohmann::json::parse(R"({"a":"\u0000x","b":[1,{"c":null}]})"));
}

TEST(BridgeProtocol, RefusesEverythingElseWithoutSayingWhy) {
  // Each case must fail with kRefused: exactly the four fields with lower-case names, string key,
  // origin and command, an object for args, no control characters in command or origin, a
  // non-empty origin and valid UTF-8.
  const Case cases[] = {
      {"empty", ""},
      {"not JSON", "handle_logout"},
      {"truncated", message().substr(0, 40)},
      {"trailing garbage", message() + "x"},
      {"array", "[" + message() + "]"},
      {"string", "\"" + kKey + "\""},
      {"null", "null"},
      {"no key", R"({"origin":"quillmere://localhost","command":"handle_logout","args":{}})"},
      {"no origin", R"({"key":")" + kKey + R"(","command":"handle_logout","args":{}})"},
      {"no command", R"({"key":")" + kKey + R"(","origin":"quillmere://localhost","args":{}})"},
      {"no args",
       R"({"key":")" + kKey + R"(","origin":"quillmere://localhost","command":"handle_logout"})"},
      {"extra field", message().substr(0, message().size() - 1) + R"(,"frame":0})"},
      {"key with capital",
       R"({"Key":")" + kKey + R"(","origin":"quillmere://localhost","command":"x","args":{}})"},
      {"command with capital",
       R"({"key":")" + kKey + R"(","origin":"quillmere://localhost","Command":"x","args":{}})"},
      {"wrong key", message(kOtherKey)},
      {"key of upper-case digits", message(std::string(64, 'A'))},
      {"short key", message(kKey.substr(0, 63))},
      {"long key", message(kKey + "a")},
      {"empty key", message("")},
      {"key as number", R"({"key":1,"origin":"quillmere://localhost","command":"x","args":{}})"},
      {"key as array",
       R"({"key":[")" + kKey + R"("],"origin":"quillmere://localhost","command":"x","args":{}})"},
      {"command as number",
       R"({"key":")" + kKey + R"(","origin":"quillmere://localhost","command":7,"args":{}})"},
      {"origin as null", message(kKey, "handle_logout", "{}", "null")},
      {"args as array", message(kKey, "handle_logout", "[]")},
      {"args as string", message(kKey, "handle_logout", "\"{}\"")},
      {"args as null", message(kKey, "handle_logout", "null")},
      {"NUL in command", message(kKey, "handle_logout\\u0000")},
      {"newline in command", message(kKey, "handle_logout\\n")},
      {"NUL in origin", message(kKey, "x", "{}", "\"quillmere://localhost\\u0000\"")},
      {"empty origin", message(kKey, "x", "{}", "\"\"")},
      {"raw NUL byte", message().substr(0, 10) + std::string(1, '\0') + message().substr(10)},
      {"invalid UTF-8", message(kKey, "x\xff")},
  };
  for (const auto& c : cases) {
    const auto decoded = bridge::decode(c.text, kKey);
    EXPECT_FALSE(decoded.request) << c.what;
    EXPECT_EQ(decoded.error, bridge::kRefused) << c.what;
  }
}

TEST(BridgeProtocol, PassesAnyCommandNameOnForTheHostToJudge) {
  // Unknown names are answered "Command <name> not found" by the host, so they must get there.
  for (const char* name :
       {"", " ", "Check_logout_flag", "check_logout_flag ", "shell:", "\u00e9"}) {
    // Any string is accepted as a command, even empty or only a space, since the decision belongs
    // to the host.
    const auto decoded = bridge::decode(message(kKey, name), kKey);
    ASSERT_TRUE(decoded.request) << name;
  }
  // The universal character name becomes UTF-8 in the source string, so the decoded command must
  // hold the two bytes C3 A9.
  EXPECT_EQ(bridge::decode(message(kKey, "\u00e9"), kKey).request->command, "\xc3\xa9");
}

TEST(BridgeProtocol, RefusesEveryMessageWhenNoKeyIsSet) {
  // With no expected key set, even a message carrying an empty key is refused, so an unset key
  // never opens the bridge.
  EXPECT_FALSE(bridge::decode(message(""), "").request);
}

TEST(BridgeProtocol, RefusesLargeMessagesBeforeParsing) {
  // The filler alone equals the limit, so the complete message is larger than kMaxMessageBytes and
  // must get kTooLarge rather than kRefused.
  const std::string filler(bridge::kMaxMessageBytes, 'x');
  const auto decoded = bridge::decode(message(kKey, "x", R"({"a":")" + filler + "\"}"), kKey);
  EXPECT_FALSE(decoded.request);
  EXPECT_EQ(decoded.error, bridge::kTooLarge);
  // Even garbage of that size is refused for its size, without being read.
  EXPECT_EQ(bridge::decode(std::string(bridge::kMaxMessageBytes + 1, '{'), kKey).error,
            bridge::kTooLarge);
}

TEST(BridgeProtocol, AnswerEnvelopesRoundTrip) {
  struct Answer {
    bool ok;
    std::string json;
  };
  const Answer answers[] = {
      {true, "true"},
      {true, "false"},
      {true, "null"},
      {true, R"({"width":1280,"height":800})"},
      {false, R"("Command Check_logout_flag not found")"},
      {false, R"("quote \" and \u0000 and \u00e9")"},
  };
  for (const auto& a : answers) {
    // The envelope has exactly two members: "ok", and "value" for success or "error" for failure,
    // holding the answer as parsed JSON.
    const auto envelope = nlohmann::json::parse(bridge::encode_answer(a.ok, a.json));
    EXPECT_EQ(envelope.size(), 2u) << a.json;
    EXPECT_EQ(envelope["ok"], a.ok) << a.json;
    EXPECT_EQ(envelope[a.ok ? "value" : "error"], nlohmann::json::parse(a.json)) << a.json;
  }
}

TEST(BridgeProtocol, AnswersThatAreNotJsonBecomeRejections) {
  // Text that is not exactly one JSON value, including empty text and two values, turns a success
  // into a failure whose error is a string.
  for (const char* bad : {"", "tru", "{", "1 2"}) {
    const auto envelope = nlohmann::json::parse(bridge::encode_answer(true, bad));
    EXPECT_EQ(envelope["ok"], false) << bad;
    EXPECT_TRUE(envelope["error"].is_string()) << bad;
  }
}

TEST(BridgeProtocol, RejectionTextsArriveAsStrings) {
  const auto envelope =
      nlohmann::json::parse(bridge::encode_rejection("Not allowed to open url javascript:\"x\n"));
  EXPECT_EQ(envelope["ok"], false);
  EXPECT_EQ(envelope["error"], "Not allowed to open url javascript:\"x\n");
  // Invalid UTF-8 from the system still gives a well-formed envelope.
  EXPECT_TRUE(
      nlohmann::json::parse(bridge::encode_rejection("bad \xff byte"))["error"].is_string());
}

TEST(BridgeProtocol, ConstantTimeEqualCompares) {
  // Strings of different lengths compare unequal, and two empty strings compare equal.
  EXPECT_TRUE(bridge::constant_time_equal(kKey, kKey));
  EXPECT_FALSE(bridge::constant_time_equal(kKey, kOtherKey));
  EXPECT_FALSE(bridge::constant_time_equal(kKey, kKey.substr(1)));
  EXPECT_TRUE(bridge::constant_time_equal("", ""));
}

TEST(BridgeProtocol, APageIsLocalOnlyWhenItsCommittedUrlAndItsOwnOriginAreBoth) {
  // Only scheme "quillmere" with host "localhost" is local here; no dev origin is set.
  const shell::LocalOrigins local{"quillmere", "localhost", std::nullopt};
  struct Row {
    const char* committed;
    const char* origin;
    shell::OriginKind expected;
  };
  const Row rows[] = {
      {"quillmere://localhost/index.html", "quillmere://localhost", shell::OriginKind::local},
      // A message from the remote page that arrives after the built-in page committed.
      {"quillmere://localhost/index.html", "https://qmere.app", shell::OriginKind::remote},
      // A message from the built-in page that arrives after a remote page committed.
      {"https://qmere.app/dashboard", "quillmere://localhost", shell::OriginKind::remote},
      {"https://qmere.app/dashboard", "https://qmere.app", shell::OriginKind::remote},
      {"", "quillmere://localhost", shell::OriginKind::remote},  // nothing committed yet
      {"quillmere://localhost/index.html", "null", shell::OriginKind::remote},
      {"quillmere://localhost/index.html", "quillmere://localhost:1", shell::OriginKind::remote},
  };
  for (const auto& row : rows) {
    // Both the committed URL and the origin the message reports must be local; a different port, a
    // "null" origin or nothing committed yet makes the page remote.
    const auto page = bridge::calling_page(row.committed, row.origin, local);
    EXPECT_EQ(shell::classify_page(page, local), row.expected)
        << row.committed << " " << row.origin;
  }
}

TEST(PageScripts, OnlyThePageApiCarriesTheKeyAndItTakesOnlyHex) {
  // Of the two bridge scripts only the first holds the key placeholder; with_bridge_key returns
  // nothing for a script without it.
  const auto scripts = page_scripts::page_bridge_scripts();
  ASSERT_EQ(scripts.size(), 2u);
  const auto api = page_scripts::with_bridge_key(scripts[0], kKey);
  ASSERT_TRUE(api);
  EXPECT_EQ(api->find(page_scripts::kBridgeKeyPlaceholder), std::string::npos);
  EXPECT_NE(api->find("const KEY = '" + kKey + "';"), std::string::npos);
  EXPECT_FALSE(page_scripts::with_bridge_key(scripts[1], kKey));
  EXPECT_FALSE(page_scripts::with_bridge_key(page_scripts::link_script(), kKey));
  // Keys that are not lower-case hex are refused, so a quote cannot break out of the inserted
  // string literal and an empty key is never written in.
  EXPECT_FALSE(page_scripts::with_bridge_key(scripts[0], "abc'+alert(1)+'"));
  EXPECT_FALSE(page_scripts::with_bridge_key(scripts[0], std::string(64, 'A')));
  EXPECT_FALSE(page_scripts::with_bridge_key(scripts[0], ""));
}

}  // namespace

namespace {

// Arguments nested far deeper than any page needs would exhaust the stack when re-serialised; they
// are refused before parsing, while brackets inside strings do not count.
TEST(BridgeProtocol, RefusesDeeplyNestedMessages) {
  // Builds args of the form {"a":[[...]]} nested depth levels deep.
  const auto nested = [](int depth) {
    return R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  // Depth 60 passes and depth 20000 is refused as kRefused rather than kTooLarge, while 5000
  // brackets inside a string are not counted as nesting.
  EXPECT_TRUE(bridge::decode(message(kKey, "handle_logout", nested(60)), kKey).request);
  EXPECT_EQ(bridge::decode(message(kKey, "handle_logout", nested(20000)), kKey).error,
            bridge::kRefused);
  const std::string brackets_in_text = R"({"a":")" + std::string(5000, '[') + R"("})";
  EXPECT_TRUE(bridge::decode(message(kKey, "handle_logout", brackets_in_text), kKey).request);
}

}  // namespace
