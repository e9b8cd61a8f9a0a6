// The page bridge's message decoding and answer envelopes, fed raw message text. A message is
// accepted only with the right key and exactly the four fields; whatever is accepted or answered
// is well-formed JSON; nothing throws.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge_protocol.h"
#include "fuzz_check.h"

namespace {

using nlohmann::json;
using quillmere::fuzz::check;

// The key the seeds use, so that the fuzzer starts inside accepted messages.
constexpr std::string_view kKey = "fuzz-key-3f9a7c1e";

void check_decode(std::string_view message) {
  const shell::bridge::Decoded decoded = shell::bridge::decode(message, kKey);
  if (!decoded.request) {
    check(decoded.error == shell::bridge::kRefused || decoded.error == shell::bridge::kTooLarge,
          "a refusal gives one of the two fixed texts");
    check((decoded.error == shell::bridge::kTooLarge) ==
              (message.size() > shell::bridge::kMaxMessageBytes),
          "only an oversized message is refused as too large");
    return;
  }
  const shell::bridge::Request& request = *decoded.request;
  const json parsed = json::parse(message, nullptr, false);
  check(parsed.is_object() && parsed.size() == 4, "accepted: an object of four fields");
  check(parsed.value("key", std::string()) == kKey, "accepted: the key matches");
  check(parsed["command"] == request.command, "accepted: the command as sent");
  check(parsed["origin"] == request.page_origin && !request.page_origin.empty(),
        "accepted: the origin as sent");
  const json args = json::parse(request.args_json, nullptr, false);
  check(args.is_object() && args == parsed["args"], "accepted: the arguments re-serialise");
  for (const std::string* text : {&request.command, &request.page_origin}) {
    for (const char c : *text) {
      const auto byte = static_cast<unsigned char>(c);
      check(byte >= 0x20 && byte != 0x7f, "accepted: no control characters in names");
    }
  }
}

// Answers are JSON from the host's own commands, never a page's text, so only inputs that cannot
// nest deeply go into encode_answer (its re-serialisation recurses once per level).
bool may_be_an_answer(std::string_view text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return c == '[' || c == '{'; }) <=
         256;
}

void check_envelopes(std::string_view text) {
  for (const bool ok : {true, false}) {
    if (!may_be_an_answer(text)) break;
    const json answer = json::parse(shell::bridge::encode_answer(ok, text), nullptr, false);
    check(answer.is_object() && answer.contains("ok") && answer["ok"].is_boolean(),
          "an answer is always a well-formed envelope");
  }
  const json rejection = json::parse(shell::bridge::encode_rejection(text), nullptr, false);
  check(rejection.is_object() && rejection["ok"] == false && rejection["error"].is_string(),
        "a rejection carries a string");
  const json string = json::parse(shell::bridge::json_string(text), nullptr, false);
  check(string.is_string(), "json_string gives one JSON string");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = quillmere::fuzz::as_text(data, size);
  check_decode(input);
  check_envelopes(input);
  // The comparison of keys: the input's two halves.
  const std::string_view a = input.substr(0, input.size() / 2);
  const std::string_view b = input.substr(input.size() / 2);
  check(shell::bridge::constant_time_equal(a, b) == (a == b), "key comparison is equality");
  return 0;
}
