// What the application builder has collected, handed whole to the platform backend at build.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace shell {

struct Builder::State {
  std::string bridge_key;  // per-run secret of the page bridge, hex
  std::vector<Plugin> plugins;
  CommandHandler handler;
  SetupHook setup;
};

// Implemented by the platform backend.
Builder::BuildResult build_platform_app(Builder::State state, AppContext context);

}  // namespace shell
