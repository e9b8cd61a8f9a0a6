/*
 * Turns a page's message text into a Request and builds the JSON text sent back to the page.
 * decode runs its checks in a fixed order: size, then a non-empty expected key and bracket depth,
 * then object shape, key match and the characters of the command and origin. Any failure yields no
 * request and one of two fixed refusal texts. Answers and rejections are wrapped as objects with
 * an ok flag and a value or an error, all serialised through dump.
 */
#include "bridge_protocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace shell::bridge {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 4> kFields = {"key", "origin", "command", "args"};

// True for an empty string too; decode checks separately that the origin is not empty.
bool has_no_control_characters(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// Compact output; invalid UTF-8 inside strings is replaced rather than making dump throw.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Deeper JSON than any honest message needs; re-serialising the arguments recurses once per level,
// so a deeply nested message could otherwise exhaust the main thread's stack.
constexpr int kMaxNesting = 64;

// Whether the brackets of `text`, outside its strings, nest deeper than kMaxNesting.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // For 65 [ in a row, the 65th returns true; brackets inside strings are not counted, even
      // after an escaped quote.
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

Decoded refuse(std::string_view text) {
  return {std::nullopt, std::string(text)};
}

}  // namespace

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Lengths are compared openly; inputs of equal length are scanned fully with no early exit, and
  // every differing bit is folded into difference.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

Decoded decode(std::string_view message, std::string_view expected_key) {
  // Size comes first, so an oversized message is never scanned or parsed and gets the distinct
  // kTooLarge text.
  if (message.size() > kMaxMessageBytes) return refuse(kTooLarge);
  if (expected_key.empty() || nests_too_deep(message)) return refuse(kRefused);
  const json parsed = json::parse(message, nullptr, false);
  // A size of four plus the presence of each name below means exactly these fields and no extras.
  if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != kFields.size()) {
    return refuse(kRefused);
  }
  for (const auto field : kFields) {
    if (!parsed.contains(field)) return refuse(kRefused);
  }
  const json& key = parsed["key"];
  if (!key.is_string() || !constant_time_equal(key.get_ref<const std::string&>(), expected_key)) {
    return refuse(kRefused);
  }
  const json& origin = parsed["origin"];
  const json& command = parsed["command"];
  const json& args = parsed["args"];
  if (!origin.is_string() || !command.is_string() || !args.is_object()) return refuse(kRefused);
  // args is re-serialised compactly, so its text may differ from what the page sent, for example
  // in spacing.
  Request request{command.get<std::string>(), dump(args), origin.get<std::string>()};
  if (!has_no_control_characters(request.command) || request.page_origin.empty() ||
      !has_no_control_characters(request.page_origin)) {
    return refuse(kRefused);
  }
  return {std::move(request), {}};
}

std::string calling_page(std::string_view committed_uri, std::string_view page_origin,
                         const LocalOrigins& local) {
  // The committed URI is used only when the script's origin classifies as local; otherwise the
  // origin text is returned as the calling page.
  if (classify_page(page_origin, local) != OriginKind::local) return std::string(page_origin);
  return std::string(committed_uri);
}

std::string json_string(std::string_view text) {
  return dump(json(std::string(text)));
}

std::string encode_answer(bool ok, std::string_view json_text) {
  const json value = json::parse(json_text, nullptr, false);
  // Host output that cannot be parsed becomes a rejection, so the page always receives a
  // well-formed envelope.
  if (value.is_discarded()) return encode_rejection("the host gave an invalid answer");
  return std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + dump(value) + "}";
}

std::string encode_rejection(std::string_view text) {
  return R"({"ok":false,"error":)" + json_string(text) + "}";
}

}  // namespace shell::bridge
