/*
 * Dispatches the page operations of the GTK backend by id. Application and window operations are
 * plain functions in kOperations that read GTK or WebKit state through an OperationTarget and
 * return JSON; run_page_operation serialises that and answers at once. Opener operations, matched
 * only when target.opener is set, take one string argument from args_json and pass it to the
 * opener functions, which answer later. Any other id rejects with "operation <id> is not
 * available". Sizes and positions are multiplied by the widget's scale factor.
 */
#include "page_operations_gtk.h"

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <array>
#include <optional>

#include "bridge_protocol.h"
#include "gobject_ptr.h"
#include "opener_gtk.h"

namespace shell::gtk {

namespace {

using nlohmann::json;

// --- application --------------------------------------------------------------------------------

json app_name(const OperationTarget& t) {
  return t.context->product.name;
}
json app_version(const OperationTarget& t) {
  // The product version as semantic version text.
  return to_string(t.context->product.version);
}
json app_identifier(const OperationTarget& t) {
  return t.context->identifier;
}
json app_shell_version(const OperationTarget&) {
  // The running WebKit library's version as "major.minor.micro".
  return std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}
json app_bundle_type(const OperationTarget&) {
  return nullptr;  // no bundle formats on this platform
}

// --- window -------------------------------------------------------------------------------------

// GDK coordinates are logical; pages are told physical pixels.
int scale(const OperationTarget& t) {
  // Integer factor; e.g. an 800 by 600 web view at factor 2 is reported as 1600 by 1200.
  return gtk_widget_get_scale_factor(GTK_WIDGET(t.window));
}

json size_json(int width, int height, int factor) {
  return {{"width", width * factor}, {"height", height * factor}};
}
json position_json(int x, int y, int factor) {
  return {{"x", x * factor}, {"y", y * factor}};
}

// nullopt while the window has no GdkWindow; the frame extents include the window manager's
// decorations.
std::optional<GdkRectangle> frame_extents(const OperationTarget& t) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(t.window));
  if (window == nullptr) return std::nullopt;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(window, &frame);
  return frame;
}

GdkWindowState window_state(const OperationTarget& t) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(t.window));
  // With no GdkWindow the state is empty, so each state flag reads false.
  return window != nullptr ? gdk_window_get_state(window) : GdkWindowState{};
}

json window_list(const OperationTarget& t) {
  // Only this target's own label is listed.
  return json::array({std::string(t.window_label)});
}
json window_title(const OperationTarget& t) {
  const char* title = gtk_window_get_title(t.window);
  return title != nullptr ? json(title) : json(nullptr);
}
json window_inner_size(const OperationTarget& t) {
  // The inner size is the web view's allocation, not the window's.
  return size_json(gtk_widget_get_allocated_width(t.web_view),
                   gtk_widget_get_allocated_height(t.web_view), scale(t));
}
json window_outer_size(const OperationTarget& t) {
  const auto frame = frame_extents(t);
  // With no GdkWindow yet, 0 by 0 is reported with factor 1.
  if (!frame) return size_json(0, 0, 1);
  return size_json(frame->width, frame->height, scale(t));
}
json window_inner_position(const OperationTarget& t) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(t.window));
  int x = 0;
  int y = 0;
  int origin_x = 0;
  int origin_y = 0;
  // The window's screen origin plus the web view's offset inside the window gives the web view's
  // screen position; e.g. origin (100, 50), offset (0, 30), factor 2 gives x 200, y 160.
  if (window != nullptr) gdk_window_get_origin(window, &origin_x, &origin_y);
  gtk_widget_translate_coordinates(t.web_view, GTK_WIDGET(t.window), 0, 0, &x, &y);
  return position_json(origin_x + x, origin_y + y, scale(t));
}
json window_outer_position(const OperationTarget& t) {
  const auto frame = frame_extents(t);
  if (!frame) return position_json(0, 0, 1);
  return position_json(frame->x, frame->y, scale(t));
}
json window_scale_factor(const OperationTarget& t) {
  // Reported as a number, e.g. 2.0.
  return static_cast<double>(scale(t));
}
json window_theme(const OperationTarget& t) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(t.window));
  if (settings == nullptr) return nullptr;
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  // Both settings are read in one call; the theme name returned is owned here and freed by
  // GCharPtr.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &raw_name, nullptr);
  const GCharPtr name(raw_name);
  // A theme's dark variant is named "<theme>:dark" (or a separate "<theme>-dark" theme).
  const std::string theme = name ? name.get() : "";
  // E.g. "Adwaita:dark" counts as dark; a missing name gives empty text, so only prefer_dark can
  // make it dark.
  const bool dark_theme = theme.ends_with(":dark") || theme.ends_with("-dark");
  return prefer_dark || dark_theme ? "dark" : "light";
}
json window_is_always_on_top(const OperationTarget& t) {
  return (window_state(t) & GDK_WINDOW_STATE_ABOVE) != 0;
}
json window_is_closable(const OperationTarget& t) {
  return gtk_window_get_deletable(t.window) != FALSE;
}
json window_is_decorated(const OperationTarget& t) {
  return gtk_window_get_decorated(t.window) != FALSE;
}
json window_is_enabled(const OperationTarget& t) {
  return gtk_widget_is_sensitive(GTK_WIDGET(t.window)) != FALSE;
}
json window_is_focused(const OperationTarget& t) {
  return gtk_window_is_active(t.window) != FALSE;
}
json window_is_fullscreen(const OperationTarget& t) {
  return (window_state(t) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}
// GTK offers maximising for every resizable window, and minimising for every normal one.
json window_is_maximizable(const OperationTarget& t) {
  return gtk_window_get_resizable(t.window) != FALSE;
}
json window_is_maximized(const OperationTarget& t) {
  return gtk_window_is_maximized(t.window) != FALSE;
}
json window_is_minimizable(const OperationTarget& t) {
  // A window with any other type hint, such as a dialog, is reported as not minimisable.
  return gtk_window_get_type_hint(t.window) == GDK_WINDOW_TYPE_HINT_NORMAL;
}
json window_is_minimized(const OperationTarget& t) {
  return (window_state(t) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}
json window_is_resizable(const OperationTarget& t) {
  return gtk_window_get_resizable(t.window) != FALSE;
}
json window_is_visible(const OperationTarget& t) {
  return gtk_widget_is_visible(GTK_WIDGET(t.window)) != FALSE;
}
json window_toggle_maximize(const OperationTarget& t) {
  // Flips the current state and answers null, since the page needs no value back.
  if (gtk_window_is_maximized(t.window)) {
    gtk_window_unmaximize(t.window);
  } else {
    gtk_window_maximize(t.window);
  }
  return nullptr;
}

// One table row: the operation id and a plain function, so the table can be constexpr.
struct Operation {
  std::string_view id;
  json (*run)(const OperationTarget&);
};

// run_page_operation scans these rows in order and matches ids exactly.
constexpr std::array<Operation, 26> kOperations = {{
    {"app.name", app_name},
    {"app.version", app_version},
    {"app.identifier", app_identifier},
    {"app.shell_version", app_shell_version},
    {"app.bundle_type", app_bundle_type},
    {"window.list", window_list},
    {"window.title", window_title},
    {"window.inner_size", window_inner_size},
    {"window.outer_size", window_outer_size},
    {"window.inner_position", window_inner_position},
    {"window.outer_position", window_outer_position},
    {"window.scale_factor", window_scale_factor},
    {"window.theme", window_theme},
    {"window.is_always_on_top", window_is_always_on_top},
    {"window.is_closable", window_is_closable},
    {"window.is_decorated", window_is_decorated},
    {"window.is_enabled", window_is_enabled},
    {"window.is_focused", window_is_focused},
    {"window.is_fullscreen", window_is_fullscreen},
    {"window.is_maximizable", window_is_maximizable},
    {"window.is_maximized", window_is_maximized},
    {"window.is_minimizable", window_is_minimizable},
    {"window.is_minimized", window_is_minimized},
    {"window.is_resizable", window_is_resizable},
    {"window.is_visible", window_is_visible},
    {"window.toggle_maximize", window_toggle_maximize},
}};

// --- opener -------------------------------------------------------------------------------------

enum class OpenerOperation { open_url, open_path, reveal_item };

struct OpenerRow {
  std::string_view id;
  std::string_view argument;
  OpenerOperation operation;
};

// Each row names the single key its operation reads from args_json, e.g. {"url": "..."} for
// opener.open_url.
constexpr std::array<OpenerRow, 3> kOpenerOperations = {{
    {"opener.open_url", "url", OpenerOperation::open_url},
    {"opener.open_path", "path", OpenerOperation::open_path},
    {"opener.reveal_item", "path", OpenerOperation::reveal_item},
}};

void run_opener(const OpenerRow& row, std::string_view args_json, const OperationTarget& target,
                OperationAnswer answer) {
  // Parsed without exceptions: malformed text yields a discarded value, which is not an object,
  // and falls into the rejection below.
  const json args = json::parse(args_json, nullptr, false);
  const std::string name(row.argument);
  // E.g. {"path": 3} for opener.reveal_item rejects with "invalid argument path of
  // opener.reveal_item: a string is required".
  if (!args.is_object() || !args.contains(name) || !args[name].is_string()) {
    answer(false, bridge::json_string("invalid argument " + name + " of " + std::string(row.id) +
                                      ": a string is required"));
    return;
  }
  const auto& value = args[name].get_ref<const std::string&>();
  switch (row.operation) {
    case OpenerOperation::open_url:
      // open_url gets the context's permission table for its scope check.
      open_url(target.context->permissions, value, std::move(answer));
      return;
    case OpenerOperation::open_path:
      open_path(value, std::move(answer));
      return;
    case OpenerOperation::reveal_item:
      reveal_item(value, std::move(answer));
      return;
  }
}

}  // namespace

void run_page_operation(std::string_view operation, std::string_view args_json,
                        const OperationTarget& target, OperationAnswer answer) {
  for (const auto& row : kOperations) {
    if (row.id == operation) {
      // Compact output; text that is not valid UTF-8, such as an odd window title, is replaced
      // rather than making dump throw.
      answer(true, row.run(target).dump(-1, ' ', false, json::error_handler_t::replace));
      return;
    }
  }
  for (const auto& row : kOpenerOperations) {
    // When the opener plug-in is not registered, opener ids fall through to the same rejection as
    // unknown ids.
    if (target.opener && row.id == operation) {
      run_opener(row, args_json, target, std::move(answer));
      return;
    }
  }
  // The rejection is a JSON string naming the id.
  answer(false, bridge::json_string("operation " + std::string(operation) + " is not available"));
}

}  // namespace shell::gtk
