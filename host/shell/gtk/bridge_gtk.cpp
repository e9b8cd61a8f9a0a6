// Placeholder until the page bridge lands.
#include "bridge_gtk.h"

namespace shell::gtk {

std::unique_ptr<PageBridge> install_page_bridge(const BridgeSetup&) {
  return std::make_unique<PageBridge>();
}

}  // namespace shell::gtk
