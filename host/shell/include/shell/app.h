// The webview shell's platform-neutral face: an application builder with plug-ins, one command
// handler and one set-up hook; the application built from it runs the event loop.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace shell {

// Answers one page invocation exactly once: resolve with a JSON text, or reject with a JSON
// value (also as text). Later answers are ignored.
class Responder {
 public:
  enum class Outcome { resolved, rejected };
  using Sink = std::function<void(Outcome, std::string json)>;

  explicit Responder(Sink sink);
  void resolve(std::string json);
  void reject(std::string json);
  bool answered() const { return answered_; }

 private:
  Sink sink_;
  bool answered_ = false;
};

// Called on the main thread for every page invocation that is not a shell operation. Returns true
// when it answered through the responder, false when it does not know the name (the shell then
// rejects the call as not found).
using CommandHandler =
    std::function<bool(std::string_view name, std::string_view args_json, Responder& responder)>;

// Runs once on the main thread after the window exists; an error text aborts start-up.
using SetupHook = std::function<std::optional<std::string>()>;

enum class RunEvent { ready, exit_requested, exit };
using RunCallback = std::function<void(RunEvent)>;

// A facility of the shell that pages reach through the bridge (only the opener exists).
struct Plugin {
  std::string name;
  std::string settings_json;
};
Plugin opener_plugin();

class App;

class Builder {
 public:
  // Draws the bridge's per-run key from the operating system's entropy source; fatal on failure.
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(Plugin plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);

  struct BuildResult {
    std::unique_ptr<App> app;
    std::string error;  // set when app is null
  };
  // Creates the application and installs the standard menu; no window exists yet.
  BuildResult build(AppContext context) &&;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

class App {
 public:
  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the event loop on the calling thread; exits the process with the loop's status.
  [[noreturn]] void run(RunCallback callback);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace shell
