#include "shell/startup_trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace shell::startup_trace {

namespace {

bool enabled() noexcept {
  static const bool on = [] {
    const char* value = std::getenv("QUILLMERE_STARTUP_TRACE");
    return value != nullptr && *value != '\0';
  }();
  return on;
}

}  // namespace

void mark(std::string_view step) noexcept {
  if (!enabled()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long nanoseconds = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
  char line[160];
  const int length =
      std::snprintf(line, sizeof line, "startup-trace %lld %.*s\n", nanoseconds,
                    static_cast<int>(step.size() > 100 ? 100 : step.size()), step.data());
  // One write per line, so that lines from the context thread and the main thread never mix;
  // stdio's buffer would hold them back.
  if (length > 0) {
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
  }
}

}  // namespace shell::startup_trace
