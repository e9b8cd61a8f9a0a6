// The shell's page operations of the GTK backend (application, window and opener groups), run
// once the permission table has allowed the call.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace shell::gtk {

struct OperationTarget {
  GtkWindow* window = nullptr;
  GtkWidget* web_view = nullptr;
  const AppContext* context = nullptr;
  std::string_view window_label;
  bool opener = false;  // the opener plug-in is registered
};

// Completes an operation exactly once: ok with a JSON value, or not ok with the rejection (a JSON
// value). May be called after run_page_operation has returned.
using OperationAnswer = std::function<void(bool ok, std::string json)>;

// `args_json` is a JSON object. Operations this backend does not provide reject with
// "operation <id> is not available".
void run_page_operation(std::string_view operation, std::string_view args_json,
                        const OperationTarget& target, OperationAnswer answer);

}  // namespace shell::gtk
