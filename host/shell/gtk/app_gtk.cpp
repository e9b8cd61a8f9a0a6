// The GTK 3 / WebKitGTK backend of the shell: the application object, its one window and web view,
// the built-in origin's scheme handler, and the process lifetime.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "bridge_gtk.h"
#include "builder_state.h"
#include "gobject_ptr.h"
#include "menu_gtk.h"
#include "rendering_env_gtk.h"
#include "shell/app.h"
#include "shell/assets.h"
#include "shell/startup_trace.h"

namespace shell {

struct App::Impl {
  Builder::State state;
  AppContext context;
  std::string builtin_origin;  // "<scheme>://localhost"
  gtk::GObjectPtr<GtkApplication> application;
  gtk::GObjectPtr<WebKitWebContext> web_context;
  gtk::GObjectPtr<GdkPixbuf> icon;
  GtkWidget* window = nullptr;  // owned by GTK as a toplevel
  WebKitWebView* web_view = nullptr;
  std::unique_ptr<gtk::PageBridge> bridge;
  RunCallback callback;
  bool activated = false;
};

namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string user_dir_for(const char* base, const std::string& identifier) {
  gtk::GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

LocalOrigins local_origins_of(const AppContext& context) {
  LocalOrigins local{context.builtin_scheme, "localhost", std::nullopt};
  if (context.development.dev_build) local.dev = context.development.dev_server_url.origin();
  return local;
}

void serve_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* impl = static_cast<const App::Impl*>(data);
  startup_trace::mark("built-in request");
  const Response response = serve_builtin_request(impl->context.assets, impl->builtin_origin,
                                                  webkit_uri_scheme_request_get_uri(request));
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  auto stream = gtk::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto reply = gtk::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(response.body.size())));
  webkit_uri_scheme_response_set_status(
      reply.get(), static_cast<guint>(response.status),
      soup_status_get_phrase(static_cast<guint>(response.status)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

bool automation_requested() {
#ifdef QSHELL_AUTOMATION
  const char* server = g_getenv("WEBKIT_INSPECTOR_SERVER");
  return server != nullptr && *server != '\0';
#else
  return false;
#endif
}

#ifdef QSHELL_AUTOMATION
WebKitWebView* automation_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<App::Impl*>(data)->web_view;
}

void start_automation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context.product.name.c_str());
  const auto& version = impl->context.product.version;
  webkit_application_info_set_version(info, static_cast<guint64>(version.major),
                                      static_cast<guint64>(version.minor),
                                      static_cast<guint64>(version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_web_view), impl);
}
#endif

gtk::GObjectPtr<WebKitWebContext> create_web_context(App::Impl& impl) {
  // Explicit folders keep the user's page storage (and so the session) independent of the
  // executable's file name.
  const std::string data_dir = user_dir_for(g_get_user_data_dir(), impl.context.identifier);
  const std::string cache_dir = user_dir_for(g_get_user_cache_dir(), impl.context.identifier);
  auto manager = gtk::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  auto context = gtk::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_register_uri_scheme(context.get(), impl.context.builtin_scheme.c_str(),
                                         serve_scheme_request, &impl, nullptr);
#ifdef QSHELL_AUTOMATION
  if (automation_requested()) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started", G_CALLBACK(start_automation), &impl);
  }
#endif
  return context;
}

void close_window_on_request(WebKitWebView*, gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
}

// The size request carries the initial content size; once the window is mapped it is lowered to
// the minimum, so the user can shrink the window down to it but not below.
gboolean lower_to_minimum_size(GtkWidget* web_view, GdkEvent*, gpointer data) {
  const auto* settings = static_cast<const WindowSettings*>(data);
  gtk_widget_set_size_request(web_view, settings->min_inner_size.width,
                              settings->min_inner_size.height);
  g_signal_handlers_disconnect_by_func(web_view, reinterpret_cast<gpointer>(lower_to_minimum_size),
                                       data);
  return FALSE;
}

std::string first_page_url(const App::Impl& impl, const WindowSettings& settings) {
  if (impl.context.development.dev_build) return impl.context.development.dev_server_url.text;
  return impl.builtin_origin + "/" + settings.page;
}

// Start-up trace: the first page's load steps, then the web view's first draw of that page.
gboolean trace_first_draw(GtkWidget* web_view, cairo_t*, gpointer) {
  startup_trace::mark("first draw of the page");
  g_signal_handlers_disconnect_by_func(web_view, reinterpret_cast<gpointer>(trace_first_draw),
                                       nullptr);
  return FALSE;
}

void trace_load_step(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
  static constexpr const char* kSteps[] = {"load started", "load redirected", "load committed",
                                           "load finished"};
  const auto step = static_cast<std::size_t>(event);
  if (step < std::size(kSteps)) startup_trace::mark(kSteps[step]);
  if (event == WEBKIT_LOAD_COMMITTED) {
    g_signal_connect_after(web_view, "draw", G_CALLBACK(trace_first_draw), nullptr);
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    g_signal_handlers_disconnect_by_func(web_view, reinterpret_cast<gpointer>(trace_load_step),
                                         nullptr);
  }
}

void create_window(App::Impl& impl, const WindowSettings& settings) {
  impl.web_context = create_web_context(impl);
  startup_trace::mark("web context created");
  auto content_manager = gtk::adopt(webkit_user_content_manager_new());

  GtkWidget* window = gtk_application_window_new(impl.application.get());
  impl.window = window;
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&impl.window));
  gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), settings.resizable);
  if (impl.icon) gtk_window_set_icon(GTK_WINDOW(window), impl.icon.get());

  impl.web_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context.get(), "user-content-manager",
      content_manager.get(), "is-controlled-by-automation", automation_requested(), nullptr));
  startup_trace::mark("web view created");
  WebKitSettings* web_settings = webkit_web_view_get_settings(impl.web_view);
  webkit_settings_set_enable_developer_extras(web_settings, FALSE);
  webkit_settings_set_enable_javascript(web_settings, !settings.javascript_disabled);
  // A driven window writes its pages' console messages to the program's output (WebKit puts them
  // on standard error), where the tests that drive it read them and check that no secret is there.
  webkit_settings_set_enable_write_console_messages_to_stdout(web_settings, automation_requested());

  gtk_widget_set_size_request(GTK_WIDGET(impl.web_view), settings.inner_size.width,
                              settings.inner_size.height);
  g_signal_connect(impl.web_view, "map-event", G_CALLBACK(lower_to_minimum_size),
                   const_cast<WindowSettings*>(&settings));
  g_signal_connect(impl.web_view, "close", G_CALLBACK(close_window_on_request), window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(impl.web_view));

  gtk::BridgeSetup bridge{content_manager.get(), impl.web_view, GTK_WINDOW(window),
                          &impl.context,         &impl.state,   local_origins_of(impl.context),
                          settings.label};
  impl.bridge = gtk::install_page_bridge(bridge);
  startup_trace::mark("bridge installed");
  gtk::attach_menu_to_window(GTK_APPLICATION_WINDOW(window), impl.web_view, impl.context.product);

  g_signal_connect(impl.web_view, "load-changed", G_CALLBACK(trace_load_step), nullptr);

  if (settings.visible) gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(impl.web_view));
  startup_trace::mark("window shown");
  webkit_web_view_load_uri(impl.web_view, first_page_url(impl, settings).c_str());
  startup_trace::mark("first page requested");
}

// The first event: the window and its web view, then the set-up hook, in one step of the main
// thread, so the page cannot be served (let alone call the host) before the hook has run.
void activate(GApplication*, gpointer data) {
  auto* impl = static_cast<App::Impl*>(data);
  if (impl->activated) return;
  impl->activated = true;
  startup_trace::mark("activated");
  for (const auto& settings : impl->context.windows) {
    if (settings.create_at_startup) create_window(*impl, settings);
  }
  if (impl->context.windows.empty()) fatal("Failed to setup app: no window is configured");
  if (auto error = impl->state.setup()) fatal("Failed to setup app: " + *error);
  startup_trace::mark("set-up hook done");
  if (impl->callback) impl->callback(RunEvent::ready);
}

gboolean quit_on_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

gtk::GObjectPtr<GdkPixbuf> window_icon(const WindowIcon& icon) {
  if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) return nullptr;
  // The pixels are static data of the program, so the pixbuf needs no destroy function.
  return gtk::adopt(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                             icon.width, icon.height, icon.width * 4, nullptr,
                                             nullptr));
}

}  // namespace

Builder::BuildResult build_platform_app(Builder::State state, AppContext context) {
  // Status lines go to standard output; a reader that went away must not end the program.
  std::signal(SIGPIPE, SIG_IGN);

  // The program name becomes the window class (X11) and must match the desktop entry, which is
  // named after the application id.
  g_set_prgname(context.identifier.c_str());
  gdk_set_program_class(context.identifier.c_str());
  // Before any GTK or WebKit set-up reads the environment; no other thread runs yet.
  gtk::prefer_software_friendly_rendering();
  if (!gtk_init_check(nullptr, nullptr)) {
    return {nullptr, "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)"};
  }
  startup_trace::mark("display opened");
  if (webkit_get_major_version() == 0) return {nullptr, "cannot read the web view's version"};
  if (context.builtin_scheme.empty()) return {nullptr, "no built-in URL scheme is configured"};

  auto impl = std::make_unique<App::Impl>();
  impl->state = std::move(state);
  impl->context = std::move(context);
  impl->builtin_origin = impl->context.builtin_scheme + "://localhost";
  impl->icon = window_icon(impl->context.default_window_icon);
  impl->application =
      gtk::adopt(gtk_application_new(impl->context.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  if (!impl->application) return {nullptr, "cannot create the application object"};
  g_set_application_name(impl->context.product.name.c_str());
  if (auto error = gtk::install_standard_menu(impl->application.get(), impl->context.product)) {
    return {nullptr, "cannot build the menu: " + *error};
  }
  g_signal_connect(impl->application.get(), "activate", G_CALLBACK(activate), impl.get());
  return {std::make_unique<App>(std::move(impl)), {}};
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::~App() = default;

void App::run(RunCallback callback) {
  impl_->callback = std::move(callback);
  GApplication* application = G_APPLICATION(impl_->application.get());
  // Quit by the system (log-out, kill) ends like Quit: status 0.
  g_unix_signal_add(SIGTERM, quit_on_signal, application);
  g_unix_signal_add(SIGINT, quit_on_signal, application);
  // The program has no command line: GApplication never sees the process's arguments.
  const int status = g_application_run(application, 0, nullptr);
  if (impl_->callback) impl_->callback(RunEvent::exit);
  if (impl_->window != nullptr) gtk_widget_destroy(impl_->window);
  std::fflush(stdout);
  std::_Exit(status);
}

}  // namespace shell
