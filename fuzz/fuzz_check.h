// Shared checks for the fuzz targets: a failed property prints what broke and aborts, so libFuzzer
// keeps the input as a crash reproducer.
#pragma once

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quillmere::fuzz {

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// Valid UTF-8 where NUL counts as a character (GLib's validator stops at NUL).
inline bool is_utf8_with_nuls(std::string_view text) {
  for (;;) {
    const std::size_t nul = text.find('\0');
    const std::string_view run = text.substr(0, nul);
    if (!run.empty() && !g_utf8_validate(run.data(), static_cast<gssize>(run.size()), nullptr)) {
      return false;
    }
    if (nul == std::string_view::npos) return true;
    text.remove_prefix(nul + 1);
  }
}

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The next `separator`-terminated field of `input` (the rest when there is no separator).
inline std::string_view next_field(std::string_view& input, char separator = '\n') {
  const std::size_t end = input.find(separator);
  const std::string_view field = input.substr(0, end);
  input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  return field;
}

}  // namespace quillmere::fuzz
