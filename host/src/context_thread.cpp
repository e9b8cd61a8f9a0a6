/*
 * Runs build_app_context on a pthread created with an explicit stack size, passing it a
 * std::optional slot that the thread fills and the caller moves out after the join. An exception
 * in the thread or any pthread failure prints one line to stderr and aborts, so the caller only
 * ever receives a finished context.
 */
#include "context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "app_context.h"

namespace quillmere {

namespace {

// Relies on the GNU strerror_r, whose returned pointer may not point into `buffer`.
std::string os_error_text(int error) {
  char buffer[256] = {};
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error) + ")";
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

void* build_context(void* slot) noexcept {
  try {
    static_cast<std::optional<shell::AppContext>*>(slot)->emplace(build_app_context());
  } catch (const std::exception& error) {
    fatal(error.what());
  } catch (...) {
    fatal("building the application context failed");
  }
  return nullptr;
}

}  // namespace

// The join must come before `context` is read: it orders the thread's write before this read, and
// because the slot lives on this stack, the thread must not outlive the call.
shell::AppContext build_app_context_on_thread() {
  std::optional<shell::AppContext> context;
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error == 0) error = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attr, build_context, &context);
  pthread_attr_destroy(&attr);
  if (error != 0) fatal("unable to create thread with 8MiB stack: " + os_error_text(error));
  error = pthread_join(thread, nullptr);
  if (error != 0) fatal("failed to join thread: " + os_error_text(error));
  return std::move(*context);
}

// Returns 0 when pthread_getattr_np fails.
std::size_t current_thread_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

}  // namespace quillmere
