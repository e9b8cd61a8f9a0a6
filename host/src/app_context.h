// The compiled-in configuration of the application.
#pragma once

#include <string_view>

#include "shell/context.h"
#include "shell/permissions.h"

namespace quillmere {

// The scheme of the built-in origin. It decides where the web view keeps the page storage (the
// session token), so it must stay the same in every version.
inline constexpr std::string_view kBuiltinScheme = "quillmere";
inline constexpr std::string_view kBuiltinHost = "localhost";

// Builds the immutable application context; run once per start, on the context thread. Throws
// std::runtime_error if a compiled-in value does not parse.
shell::AppContext build_app_context();

// The origins whose pages count as local: the built-in origin, and the development page server
// in a development build.
shell::LocalOrigins local_origins(const shell::AppContext& context);

}  // namespace quillmere
