// Placeholder until the standard menu lands.
#include "menu_gtk.h"

namespace shell::gtk {

std::optional<std::string> install_standard_menu(GtkApplication*, const ProductInfo&) {
  return std::nullopt;
}

void attach_menu_to_window(GtkApplicationWindow*, WebKitWebView*, const ProductInfo&) {}

}  // namespace shell::gtk
