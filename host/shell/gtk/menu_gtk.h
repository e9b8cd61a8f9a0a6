// The standard application menu of the GTK backend, and the key routing that lets the focused page
// see its keys before the menu's accelerators do.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "shell/context.h"

namespace shell::gtk {

// Builds the standard menu bar with its actions and accelerators; an error text on failure.
std::optional<std::string> install_standard_menu(GtkApplication* application,
                                                 const ProductInfo& product);

// Called once the window and its web view exist: window actions and key routing.
void attach_menu_to_window(GtkApplicationWindow* window, WebKitWebView* web_view,
                           const ProductInfo& product);

}  // namespace shell::gtk
