// Marks the steps of start-up with the monotonic clock, for finding where start-up time goes. Off
// unless QUILLMERE_STARTUP_TRACE is set in the environment; then every step writes one line to
// standard error: "startup-trace <CLOCK_MONOTONIC nanoseconds> <step>".
#pragma once

#include <string_view>

namespace shell::startup_trace {

// Thread-safe; a no-op (one cached flag test) when tracing is off.
void mark(std::string_view step) noexcept;

}  // namespace shell::startup_trace
