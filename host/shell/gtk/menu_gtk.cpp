// Renders the standard menu model as a GMenu menu bar with app./win. actions and accelerators.
#include "menu_gtk.h"

#include <memory>
#include <string_view>

#include "gobject_ptr.h"
#include "menu_model.h"

namespace shell::gtk {
namespace {

using menu::Action;

constexpr const char* kAboutName = "about";
constexpr const char* kAboutAction = "app.about";

struct ActionName {
  Action action;
  const char* detailed_name;
};

// Actions without a row (Hide Others) have no counterpart here and are left out.
constexpr ActionName kActionNames[] = {
    {Action::hide, "app.hide"},
    {Action::quit, "app.quit"},
    {Action::close_window, "win.close-window"},
    {Action::undo, "win.undo"},
    {Action::redo, "win.redo"},
    {Action::cut, "win.cut"},
    {Action::copy, "win.copy"},
    {Action::paste, "win.paste"},
    {Action::select_all, "win.select-all"},
    {Action::toggle_full_screen, "win.toggle-full-screen"},
    {Action::minimize, "win.minimize"},
    {Action::zoom, "win.zoom"},
};

const char* detailed_action_name(const menu::Item& item) {
  if (item.kind == menu::ItemKind::about) return kAboutAction;
  if (item.kind != menu::ItemKind::action || !menu::has_gtk_equivalent(item)) return nullptr;
  for (const ActionName& entry : kActionNames) {
    if (entry.action == item.action) return entry.detailed_name;
  }
  return nullptr;
}

// --- application actions ----------------------------------------------------------------------

constexpr const char* kAboutDialogKey = "qshell-about-dialog";

void forget_about_dialog(GtkWidget* dialog, gpointer) {
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  if (parent != nullptr) g_object_set_data(G_OBJECT(parent), kAboutDialogKey, nullptr);
}

void show_about_dialog(GtkWindow* parent, const menu::AboutPanel& panel) {
  if (parent != nullptr) {
    if (auto* open =
            static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(parent), kAboutDialogKey))) {
      gtk_window_present(open);
      return;
    }
  }
  GtkWidget* dialog = gtk_about_dialog_new();  // a toplevel: GTK owns it until destroyed
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, panel.name.c_str());
  gtk_about_dialog_set_version(about, panel.version.c_str());
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    if (GdkPixbuf* icon = gtk_window_get_icon(parent)) gtk_about_dialog_set_logo(about, icon);
    g_object_set_data(G_OBJECT(parent), kAboutDialogKey, dialog);
    g_signal_connect(dialog, "destroy", G_CALLBACK(forget_about_dialog), nullptr);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

// What the About action needs; owned by the action's signal closure.
struct AboutRequest {
  GtkApplication* application;  // outlives its actions
  menu::AboutPanel panel;
};

void activate_about(GSimpleAction*, GVariant*, gpointer data) {
  const auto* request = static_cast<const AboutRequest*>(data);
  show_about_dialog(gtk_application_get_active_window(request->application), request->panel);
}

void free_about_request(gpointer data, GClosure*) {
  const std::unique_ptr<AboutRequest> owned(static_cast<AboutRequest*>(data));
}

void activate_hide(GSimpleAction*, GVariant*, gpointer application) {
  // A desktop has no hidden applications; the nearest is the minimised window.
  if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(application))) {
    gtk_window_iconify(window);
  }
}

// Ends the event loop at once: no close request reaches the window or its page.
void activate_quit(GSimpleAction*, GVariant*, gpointer application) {
  g_application_quit(G_APPLICATION(application));
}

constexpr GActionEntry kApplicationEntries[] = {
    {"hide", activate_hide, nullptr, nullptr, nullptr, {}},
    {"quit", activate_quit, nullptr, nullptr, nullptr, {}},
};

void add_about_action(GtkApplication* application, const menu::AboutPanel& panel) {
  auto action = adopt(g_simple_action_new(kAboutName, nullptr));
  auto request = std::make_unique<AboutRequest>(AboutRequest{application, panel});
  // The closure takes the request and frees it with the action.
  g_signal_connect_data(action.get(), "activate", G_CALLBACK(activate_about), request.release(),
                        free_about_request, GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
}

// --- window actions ---------------------------------------------------------------------------

// Like the window's close button: a close request, which the window answers by closing.
void activate_close(GSimpleAction*, GVariant*, gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
}

void activate_minimize(GSimpleAction*, GVariant*, gpointer window) {
  gtk_window_iconify(GTK_WINDOW(window));
}

void activate_zoom(GSimpleAction*, GVariant*, gpointer window) {
  if (gtk_window_is_maximized(GTK_WINDOW(window))) {
    gtk_window_unmaximize(GTK_WINDOW(window));
  } else {
    gtk_window_maximize(GTK_WINDOW(window));
  }
}

void activate_full_screen(GSimpleAction*, GVariant*, gpointer window) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  const bool full =
      surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (full) {
    gtk_window_unfullscreen(GTK_WINDOW(window));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window));
  }
}

constexpr GActionEntry kWindowEntries[] = {
    {"close-window", activate_close, nullptr, nullptr, nullptr, {}},
    {"minimize", activate_minimize, nullptr, nullptr, nullptr, {}},
    {"zoom", activate_zoom, nullptr, nullptr, nullptr, {}},
    {"toggle-full-screen", activate_full_screen, nullptr, nullptr, nullptr, {}},
};

// --- editing actions: sent to the web view, which acts on its focused content ------------------

struct EditCommand {
  std::string_view action;
  const char* command;
};

constexpr EditCommand kEditCommands[] = {
    {"undo", WEBKIT_EDITING_COMMAND_UNDO},   {"redo", WEBKIT_EDITING_COMMAND_REDO},
    {"cut", WEBKIT_EDITING_COMMAND_CUT},     {"copy", WEBKIT_EDITING_COMMAND_COPY},
    {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

void activate_edit(GSimpleAction* action, GVariant*, gpointer web_view) {
  const std::string_view name = g_action_get_name(G_ACTION(action));
  for (const EditCommand& edit : kEditCommands) {
    if (edit.action == name) {
      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(web_view), edit.command);
    }
  }
}

constexpr GActionEntry kEditEntries[] = {
    {"undo", activate_edit, nullptr, nullptr, nullptr, {}},
    {"redo", activate_edit, nullptr, nullptr, nullptr, {}},
    {"cut", activate_edit, nullptr, nullptr, nullptr, {}},
    {"copy", activate_edit, nullptr, nullptr, nullptr, {}},
    {"paste", activate_edit, nullptr, nullptr, nullptr, {}},
    {"select-all", activate_edit, nullptr, nullptr, nullptr, {}},
};

// GTK 3 runs the window's accelerators before the focused widget sees a key. The page must come
// first (its own Ctrl+Z or Ctrl+C handling), so the key goes to the focused widget, and only a key
// that nothing there took reaches the accelerators. The web view hands a key that the page left
// alone back to the window once more; returning TRUE both times keeps it from going round again.
gboolean route_key(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (!gtk_window_propagate_key_event(GTK_WINDOW(window), event)) {
    gtk_window_activate_key(GTK_WINDOW(window), event);
  }
  return TRUE;
}

// --- the menu bar -------------------------------------------------------------------------------

// Separators become section breaks, so items left out never leave two separators in a row.
GObjectPtr<GMenu> render_submenu(const menu::Submenu& submenu) {
  auto rendered = adopt(g_menu_new());
  auto section = adopt(g_menu_new());
  const auto close_section = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
    g_menu_append_section(rendered.get(), nullptr, G_MENU_MODEL(section.get()));
    section = adopt(g_menu_new());
  };
  for (const menu::Item& item : submenu.items) {
    if (item.kind == menu::ItemKind::separator) {
      close_section();
    } else if (const char* action = detailed_action_name(item)) {
      const std::string label = menu::render_label(item.label, menu::Platform::gtk);
      g_menu_append(section.get(), label.c_str(), action);
    }
  }
  close_section();
  return rendered;
}

void set_accelerators(GtkApplication* application, const menu::MenuBar& bar) {
  for (const menu::Submenu& submenu : bar.submenus) {
    for (const menu::Item& item : submenu.items) {
      const char* action = detailed_action_name(item);
      if (action == nullptr || !item.key) continue;
      const std::string accelerator = menu::gtk_accelerator(*item.key);
      const char* accelerators[] = {accelerator.c_str(), nullptr};
      gtk_application_set_accels_for_action(application, action, accelerators);
    }
  }
}

const menu::AboutPanel* find_about_panel(const menu::MenuBar& bar) {
  for (const menu::Submenu& submenu : bar.submenus) {
    for (const menu::Item& item : submenu.items) {
      if (item.about_panel) return &*item.about_panel;
    }
  }
  return nullptr;
}

void set_menubar(GApplication* application, gpointer menubar) {
  gtk_application_set_menubar(GTK_APPLICATION(application), G_MENU_MODEL(menubar));
}

void release_menubar(gpointer menubar, GClosure*) {
  g_object_unref(menubar);
}

}  // namespace

std::optional<std::string> install_standard_menu(GtkApplication* application,
                                                 const ProductInfo& product) {
  const char* reported_name = g_get_application_name();
  const std::string version = to_string(product.version);
  const menu::MenuBar bar = menu::build_standard_menu(
      {product.name, version, reported_name != nullptr ? reported_name : ""});

  auto menubar = adopt(g_menu_new());
  for (const menu::Submenu& submenu : bar.submenus) {
    const std::string title = menu::render_label(submenu.title, menu::Platform::gtk);
    g_menu_append_submenu(menubar.get(), title.c_str(),
                          G_MENU_MODEL(render_submenu(submenu).get()));
  }

  g_action_map_add_action_entries(G_ACTION_MAP(application), kApplicationEntries,
                                  G_N_ELEMENTS(kApplicationEntries), application);
  const menu::AboutPanel* panel = find_about_panel(bar);
  if (panel == nullptr) return "the menu has no About item";
  add_about_action(application, *panel);
  set_accelerators(application, bar);
  // GTK takes a menu bar only from a registered application, which the application becomes at its
  // start-up, before its first window.
  if (g_application_get_is_registered(G_APPLICATION(application))) {
    set_menubar(G_APPLICATION(application), menubar.get());
  } else {
    g_signal_connect_data(application, "startup", G_CALLBACK(set_menubar), menubar.release(),
                          release_menubar, GConnectFlags{});
  }
  return std::nullopt;
}

void attach_menu_to_window(GtkApplicationWindow* window, WebKitWebView* web_view,
                           const ProductInfo&) {
  g_action_map_add_action_entries(G_ACTION_MAP(window), kWindowEntries,
                                  G_N_ELEMENTS(kWindowEntries), window);
  g_action_map_add_action_entries(G_ACTION_MAP(window), kEditEntries, G_N_ELEMENTS(kEditEntries),
                                  web_view);
  g_signal_connect(window, "key-press-event", G_CALLBACK(route_key), nullptr);
}

}  // namespace shell::gtk
