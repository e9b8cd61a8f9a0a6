// The quoted path of the logout flag's status line, fed raw path bytes. The quoted text is one
// line of valid UTF-8 with no raw control characters, and reading its escapes back gives exactly
// the bytes that went in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "logout_flag.h"

namespace {

using quillmere::fuzz::check;

std::optional<unsigned> hex_value(std::string_view digits) {
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (!g_ascii_isxdigit(c)) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(g_ascii_xdigit_value(c));
  }
  return value;
}

// Reads the escapes of the quoted text back into bytes; nullopt for a malformed escape.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  quoted = quoted.substr(1, quoted.size() - 2);
  std::string bytes;
  while (!quoted.empty()) {
    const char c = quoted.front();
    quoted.remove_prefix(1);
    if (c == '"') return std::nullopt;  // a bare quote would end the path early
    if (c != '\\') {
      bytes += c;
      continue;
    }
    if (quoted.empty()) return std::nullopt;
    const char kind = quoted.front();
    quoted.remove_prefix(1);
    switch (kind) {
      case '\\':
      case '"':
      case '\'':
        bytes += kind;
        break;
      case 't':
        bytes += '\t';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'x': {
        const auto value = hex_value(quoted.substr(0, 2));
        if (!value || quoted.size() < 2) return std::nullopt;
        bytes += static_cast<char>(*value);
        quoted.remove_prefix(2);
        break;
      }
      case 'u': {
        const std::size_t close = quoted.find('}');
        if (!quoted.starts_with('{') || close == std::string_view::npos) return std::nullopt;
        const auto value = hex_value(quoted.substr(1, close - 1));
        if (!value) return std::nullopt;
        char encoded[6];
        bytes.append(encoded, static_cast<std::size_t>(g_unichar_to_utf8(*value, encoded)));
        quoted.remove_prefix(close + 1);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path = quillmere::fuzz::as_text(data, size);
  const std::string quoted = quillmere::quote_path(path);
  check(g_utf8_validate(quoted.data(), static_cast<gssize>(quoted.size()), nullptr),
        "quoted text is valid UTF-8 without NUL");
  for (const char c : quoted) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && byte != 0x7f, "no raw control character in the quoted text");
  }
  const auto bytes = unquote(quoted);
  check(bytes.has_value(), "every escape is well formed");
  check(*bytes == path, "the escapes read back to the original bytes");
  return 0;
}
