// The page bridge's wire format: the message a page script posts to the host, and the answer
// envelope the host sends back. Pure functions, so every rule can be tested without a web view.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/permissions.h"

namespace shell::bridge {

// Larger messages are refused before they are parsed.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;

// Invocations whose name starts with this go to the shell's page operations; all others to the
// program's command handler.
inline constexpr std::string_view kShellPrefix = "shell:";

inline constexpr std::string_view kTooLarge = "bridge message too large";
// One text for every other refusal, so that a caller without the key learns nothing.
inline constexpr std::string_view kRefused = "bridge message refused";

struct Request {
  std::string command;
  std::string args_json;    // a JSON object, re-serialised
  std::string page_origin;  // location.origin as the page script saw it at document start
};

struct Decoded {
  std::optional<Request> request;
  std::string error;  // the refusal text when `request` is empty
};

// Accepts exactly {"key":string,"origin":string,"command":string,"args":object}: `key` equal to
// `expected_key` (compared in constant time), `command` free of control characters, `origin`
// non-empty and free of them. Never throws.
Decoded decode(std::string_view message, std::string_view expected_key);

// The page URL that the permission decision sees for a call: the page the web view committed
// last, unless the origin the page script captured at document start is not local. A page then
// counts as local only when both are, so a message that crosses a navigation in either direction
// is treated as remote.
std::string calling_page(std::string_view committed_uri, std::string_view page_origin,
                         const LocalOrigins& local);

// {"ok":true,"value":<json>} or {"ok":false,"error":<json>}. `json` must be one JSON text;
// anything else becomes a rejection, so the page always receives a well-formed envelope.
std::string encode_answer(bool ok, std::string_view json);

// The rejection envelope for a display text (sent as a JSON string).
std::string encode_rejection(std::string_view text);

// A JSON string of `text`, replacing invalid UTF-8.
std::string json_string(std::string_view text);

// Equal length and bytes, in time independent of where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace shell::bridge
