/*
 * Hands URLs and file items to the desktop's default applications through GIO, answering each
 * request asynchronously through its OperationAnswer. launch starts the default handler for a URI,
 * and a heap LaunchJob carries the answer into on_launched. reveal_item fetches the session bus
 * and asks the file manager's ShowItems to show the item; any failure on that path launches the
 * item's folder instead. Each job is released into GIO and retaken, and freed, by the one callback
 * that receives it.
 */
#include "opener_gtk.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <array>
#include <memory>
#include <utility>

#include "bridge_protocol.h"
#include "gobject_ptr.h"
#include "rendering_env_gtk.h"
#include "shell/url.h"

namespace shell::gtk {

namespace {

// The schemes hand_to_default_browser accepts, compared exactly with the parsed URL's scheme.
constexpr std::array<std::string_view, 4> kBrowserSchemes = {"http", "https", "mailto", "tel"};
// Limit for the ShowItems call; when it passes, on_shown gets no reply and falls back to the
// folder.
constexpr int kFileManagerTimeoutMs = 5000;

// A null answer, as hand_to_default_browser passes through launch, makes this and resolve_null do
// nothing.
void reject_text(const OperationAnswer& answer, std::string_view text) {
  if (answer) answer(false, bridge::json_string(text));
}

void resolve_null(const OperationAnswer& answer) {
  if (answer) answer(true, "null");
}

struct LaunchJob {
  OperationAnswer answer;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  // Takes back the job that launch released into GIO, so it is freed on every path.
  const std::unique_ptr<LaunchJob> job(static_cast<LaunchJob*>(data));
  GError* raw = nullptr;
  const bool launched = g_app_info_launch_default_for_uri_finish(result, &raw);
  const GErrorPtr error(raw);
  if (launched) {
    resolve_null(job->answer);
  } else {
    // The GIO error's message is passed on when there is one, else a fixed text.
    reject_text(job->answer, error ? error->message : "the URL could not be opened");
  }
}

// The URI goes to GIO as one argument; nothing in it is ever read by a shell.
void launch(const std::string& uri, OperationAnswer answer) {
  // With no default display the launch still goes ahead, with a null context.
  GdkDisplay* display = gdk_display_get_default();
  auto launch_context =
      display != nullptr ? adopt(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)))
                         : GObjectPtr<GAppLaunchContext>();
  // Unsets the rendering variables this process set for itself, so the started application does
  // not inherit them; a null context is skipped there.
  drop_own_rendering_choices(launch_context.get());
  auto job = std::make_unique<LaunchJob>(LaunchJob{std::move(answer)});
  g_app_info_launch_default_for_uri_async(uri.c_str(), launch_context.get(), nullptr, on_launched,
                                          job.release());
}

// --- reveal: the file manager's ShowItems over the session bus, else the folder -----------------

struct RevealJob {
  OperationAnswer answer;
  std::string item_uri;
  std::string folder_uri;
};

// The answer moves on to the folder launch, so the request is settled by whether the folder opens.
void open_folder_instead(std::unique_ptr<RevealJob> job) {
  launch(job->folder_uri, std::move(job->answer));
}

void on_shown(GObject* connection, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealJob> job(static_cast<RevealJob*>(data));
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &raw);
  const GErrorPtr error(raw);
  // Any failure of ShowItems (no file manager on the bus, an error reply or the timeout) leads to
  // the folder; the error text is dropped.
  if (reply == nullptr) {
    open_folder_instead(std::move(job));
    return;
  }
  // The reply's contents are not read; only its presence marks success.
  g_variant_unref(reply);
  resolve_null(job->answer);
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealJob> job(static_cast<RevealJob*>(data));
  GError* raw = nullptr;
  auto connection = adopt(g_bus_get_finish(result, &raw));
  const GErrorPtr error(raw);
  if (!connection) {
    open_folder_instead(std::move(job));
    return;
  }
  GVariantBuilder items;
  // ShowItems takes an array of URIs and a startup id; here one item and an empty startup id.
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", job->item_uri.c_str());
  GDBusConnection* bus = connection.get();
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kFileManagerTimeoutMs, nullptr, on_shown, job.release());
}

// Text that parse_url cannot parse counts as no browser scheme.
bool has_browser_scheme(const std::string& url) {
  const auto parsed = parse_url(url);
  if (!parsed) return false;
  for (const auto scheme : kBrowserSchemes) {
    if (parsed->scheme == scheme) return true;
  }
  return false;
}

}  // namespace

void open_url(const PermissionTable& table, const std::string& url, OperationAnswer answer) {
  // check_opener_url yields a refusal text when the URL is outside the opener's scope, and that
  // text becomes the rejection.
  if (const auto refusal = check_opener_url(table, url)) {
    reject_text(answer, *refusal);
    return;
  }
  launch(url, std::move(answer));
}

void open_path(const std::string& path, OperationAnswer answer) {
  reject_text(answer, "Not allowed to open path " + path);
}

void reveal_item(const std::string& path, OperationAnswer answer) {
  // Rejects an embedded NUL (which c_str would cut short), a relative path such as "docs/a.txt",
  // and a path that names nothing existing.
  if (path.find('\0') != std::string::npos || !g_path_is_absolute(path.c_str()) ||
      !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    reject_text(answer, "Cannot reveal " + path + ": not an absolute path of an existing item");
    return;
  }
  auto item = adopt(g_file_new_for_path(path.c_str()));
  auto parent = adopt(g_file_get_parent(item.get()));
  const GCharPtr item_uri(g_file_get_uri(item.get()));
  // For a path with no parent, such as "/", the item's own URI stands in as the folder.
  const GCharPtr folder_uri(g_file_get_uri(parent ? parent.get() : item.get()));
  auto job =
      std::make_unique<RevealJob>(RevealJob{std::move(answer), item_uri.get(), folder_uri.get()});
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, job.release());
}

bool hand_to_default_browser(const PermissionTable& table, const std::string& url) {
  // Both the scheme list and the scope must allow the URL. The launch gets no answer, so true
  // means the launch was started, not that it succeeded.
  if (!has_browser_scheme(url) || check_opener_url(table, url)) return false;
  launch(url, nullptr);
  return true;
}

}  // namespace shell::gtk
