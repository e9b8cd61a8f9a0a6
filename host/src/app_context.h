// The compiled-in configuration of the application.
#pragma once

#include "shell/context.h"

namespace quillmere {

// Builds the immutable application context; run once per start, on the context thread.
shell::AppContext build_app_context();

}  // namespace quillmere
