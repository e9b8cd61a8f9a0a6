// Builds the application context on a thread of its own with a large, fixed stack.
#pragma once

#include <cstddef>

#include "shell/context.h"

namespace quillmere {

inline constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;

// Runs build_app_context on a new thread with an 8 MiB stack and waits for it. Failures to start
// or join the thread, and failures of the build itself, are fatal (a line on stderr, then abort).
shell::AppContext build_app_context_on_thread();

// The stack size the calling thread was created with (for diagnostics and tests).
std::size_t current_thread_stack_size();

}  // namespace quillmere
