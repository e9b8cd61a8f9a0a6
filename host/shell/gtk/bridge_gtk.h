// The page bridge of the GTK backend: injects the page scripts into the window's top frame and
// answers the messages they post (host commands and the shell's page operations).
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "builder_state.h"
#include "shell/context.h"
#include "shell/permissions.h"

namespace shell::gtk {

struct BridgeSetup {
  WebKitUserContentManager* content_manager = nullptr;
  WebKitWebView* web_view = nullptr;
  GtkWindow* window = nullptr;
  const AppContext* context = nullptr;
  const Builder::State* builder = nullptr;
  LocalOrigins local;
  std::string window_label;
};

class PageBridge {
 public:
  virtual ~PageBridge() = default;
};

// Installs the page scripts and the message handler; must run before the first page loads.
std::unique_ptr<PageBridge> install_page_bridge(const BridgeSetup& setup);

}  // namespace shell::gtk
