// Data generated at build time from src/ and host/icons/ (see host/tools/embed_assets.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/context.h"

namespace quillmere::embedded {

// Every file of the front-end folder, Brotli-compressed, in path order.
std::span<const shell::AssetEntry> assets();
// "'sha256-<base64>'" of the decompressed /login.js.
std::string_view login_script_hash();
// host/icons/32x32.png decoded to 32 x 32 RGBA.
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace quillmere::embedded
