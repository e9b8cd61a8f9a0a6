// Quillmere: one window holding the system web view, the sign-in page on the program's own
// origin, and two host commands that carry a sign-out back through a flag file.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "commands.h"
#include "context_thread.h"
#include "logout_flag.h"
#include "shell/app.h"
#include "shell/startup_trace.h"

int main() {
  shell::startup_trace::mark("main");
  shell::Builder builder;
  builder.plugin(shell::opener_plugin())
      .invoke_handler(quillmere::handle_host_command)
      .setup([]() -> std::optional<std::string> {
        quillmere::clear_logout_flag_at_startup();
        return std::nullopt;
      });

  shell::AppContext context = quillmere::build_app_context_on_thread();
  shell::startup_trace::mark("context built");

  auto built = std::move(builder).build(std::move(context));
  if (!built.app) {
    std::fprintf(stderr, "error while running the application: %s\n", built.error.c_str());
    std::fflush(stderr);
    std::abort();
  }
  shell::startup_trace::mark("application built");
  built.app->run([](shell::RunEvent) {});
}
