// The opener facility of the GTK backend: hands URLs and files to the desktop's default
// applications. Every function answers asynchronously, through `answer`, on the main thread.
#pragma once

#include <string>

#include "page_operations_gtk.h"
#include "shell/permissions.h"

namespace shell::gtk {

// Opens `url` with the default application for its scheme when the opener's URL scope allows it.
void open_url(const PermissionTable& table, const std::string& url, OperationAnswer answer);

// The scope names no paths, so every path is refused.
void open_path(const std::string& path, OperationAnswer answer);

// Shows an existing item (absolute path) in the file manager, or else opens its folder.
void reveal_item(const std::string& path, OperationAnswer answer);

// For requests to open a new window: launches `url` when it is an http(s), mailto or tel URL
// within the opener's scope. Returns whether it was handed on.
bool hand_to_default_browser(const PermissionTable& table, const std::string& url);

}  // namespace shell::gtk
