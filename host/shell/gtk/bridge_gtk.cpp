/*
 * The GTK page bridge injects the page scripts into the top frame, registers a script message
 * handler that can reply, and hooks the web view's load, policy and create signals. Each posted
 * message gets a shared Replier, is decoded with the per-run bridge key, and is then dispatched. A
 * shell-prefixed command is checked against the permissions for the page committed last, then run
 * as a page operation. Any other command goes to the builder's handler through a Responder. Weak
 * pointers to the window and web view let a late message find them gone instead of dangling, and a
 * request for a new window never gets a web view.
 */
#include "bridge_gtk.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "bridge_protocol.h"
#include "gobject_ptr.h"
#include "opener_gtk.h"
#include "page_operations_gtk.h"
#include "page_scripts.h"

namespace shell::gtk {

namespace {

// Lets ReplyPtr drop its reference through the reply's own unref function rather than
// g_object_unref.
struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// Sends one answer envelope (a JSON text) to the page; later answers are ignored. Holds its own
// references, so an asynchronous operation may answer after the bridge is gone.
class Replier {
 public:
  // Takes fresh references to both the reply and the JS context, so any shared copy keeps them
  // alive for as long as it is held.
  Replier(WebKitScriptMessageReply* reply, JSCContext* js)
      : reply_(webkit_script_message_reply_ref(reply)), js_(retain(js)) {}

  // The reply is reset after the first answer, so a handler that resolves and then rejects
  // delivers only the resolve.
  void send(const std::string& envelope) {
    if (!reply_) return;
    auto value = adopt(jsc_value_new_string(js_.get(), envelope.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
    reply_.reset();
  }

 private:
  // Null once an answer has been sent.
  ReplyPtr reply_;
  GObjectPtr<JSCContext> js_;
};

// Injected at document start of the top frame only, so subframes never get these scripts. The
// manager keeps its own reference, so the local one is released.
void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

bool has_plugin(const Builder::State& builder, std::string_view name) {
  for (const auto& plugin : builder.plugins) {
    if (plugin.name == name) return true;
  }
  return false;
}

// Drops a single trailing NUL if one is there, so the decoder sees only the text: the five bytes
// "abcd\0" give a four-character view. Null data gives an empty view.
std::string_view bytes_view(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  if (data == nullptr) return {};
  if (size > 0 && data[size - 1] == '\0') --size;
  return {data, size};
}

class GtkPageBridge final : public PageBridge {
 public:
  explicit GtkPageBridge(const BridgeSetup& setup);
  ~GtkPageBridge() override;
  GtkPageBridge(const GtkPageBridge&) = delete;
  GtkPageBridge& operator=(const GtkPageBridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);

  void install_scripts();
  void receive(JSCValue* value, const std::shared_ptr<Replier>& replier);
  void dispatch(const bridge::Request& request, const std::shared_ptr<Replier>& replier);
  void hand_on_new_window(WebKitNavigationAction* action);

  // The pointers in setup_, context and builder, are borrowed and must outlive the bridge.
  BridgeSetup setup_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  WebKitWebView* web_view_ = nullptr;  // weak
  GtkWindow* window_ = nullptr;        // weak
  GObjectPtr<JSCContext> js_;
  // True when the builder lists a plugin named "opener". It enables the extra scripts and is
  // passed on to page operations.
  bool opener_ = false;
  std::string committed_uri_;  // the page the web view shows since its last load commit
};

GtkPageBridge::GtkPageBridge(const BridgeSetup& setup)
    : setup_(setup),
      content_manager_(retain(setup.content_manager)),
      web_view_(setup.web_view),
      window_(setup.window),
      js_(adopt(jsc_context_new())),
      opener_(has_plugin(*setup.builder, "opener")) {
  // From here on, GObject nulls these fields when the objects finalize. The destructor removes the
  // registration only for fields that are still set.
  g_object_add_weak_pointer(G_OBJECT(web_view_), reinterpret_cast<gpointer*>(&web_view_));
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  install_scripts();

  const std::string handler(page_scripts::kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(),
                                                                         handler.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler;
  // The signal's detail must equal the registered handler name, or no message arrives here.
  g_signal_connect(content_manager_.get(), signal.c_str(), G_CALLBACK(on_message), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
}

GtkPageBridge::~GtkPageBridge() {
  // Disconnecting first means no message can reach the bridge while it is being torn down.
  g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  const std::string handler(page_scripts::kMessageHandler);
  webkit_user_content_manager_unregister_script_message_handler(content_manager_.get(),
                                                                handler.c_str());
  // If the web view has already finalized, its field is null and there is nothing to disconnect.
  if (web_view_ != nullptr) {
    g_signal_handlers_disconnect_by_data(web_view_, this);
    g_object_remove_weak_pointer(G_OBJECT(web_view_), reinterpret_cast<gpointer*>(&web_view_));
  }
  if (window_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

// The page API carries the per-run key, so only the top frame's injected scripts can post an
// accepted message; without a usable key no script is installed at all.
void GtkPageBridge::install_scripts() {
  const auto& scripts = setup_.context->page_bridge_scripts;
  if (!setup_.context->global_bridge_object || scripts.empty()) return;
  // Only the first script carries the key. With three scripts and no opener plugin, only that
  // keyed script is installed.
  const auto api = page_scripts::with_bridge_key(scripts.front(), setup_.builder->bridge_key);
  if (!api) return;
  add_top_frame_script(content_manager_.get(), *api);
  if (!opener_) return;
  // The remaining scripts and the link script are installed only with the opener plugin.
  for (std::size_t i = 1; i < scripts.size(); ++i) {
    add_top_frame_script(content_manager_.get(), scripts[i]);
  }
  add_top_frame_script(content_manager_.get(), std::string(page_scripts::link_script()));
}

gboolean GtkPageBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self) {
  auto* bridge = static_cast<GtkPageBridge*>(self);
  // Shared, so an asynchronous operation can keep the Replier after this handler returns.
  const auto replier = std::make_shared<Replier>(reply, bridge->js_.get());
  try {
    bridge->receive(value, replier);
  } catch (...) {
    replier->send(bridge::encode_rejection("the host could not answer"));
  }
  // TRUE tells WebKit that the message is taken and will be answered through the reply.
  return TRUE;
}

void GtkPageBridge::receive(JSCValue* value, const std::shared_ptr<Replier>& replier) {
  if (!jsc_value_is_string(value)) {
    replier->send(bridge::encode_rejection(bridge::kRefused));
    return;
  }
  // The view from bytes_view points into bytes, so decode must finish before the unref.
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  const bridge::Decoded decoded = bridge::decode(bytes_view(bytes), setup_.builder->bridge_key);
  g_bytes_unref(bytes);
  if (!decoded.request) {
    replier->send(bridge::encode_rejection(decoded.error));
    return;
  }
  dispatch(*decoded.request, replier);
}

void GtkPageBridge::dispatch(const bridge::Request& request,
                             const std::shared_ptr<Replier>& replier) {
  // Captures the shared Replier by value, which keeps it alive inside whatever callback the
  // operation stores.
  const auto answer = [replier](bool ok, std::string json) {
    replier->send(bridge::encode_answer(ok, json));
  };
  const std::string_view command = request.command;
  if (command.starts_with(bridge::kShellPrefix)) {
    const std::string_view operation = command.substr(bridge::kShellPrefix.size());
    // The caller is named from the last committed URI together with the origin the request claims.
    const std::string page =
        bridge::calling_page(committed_uri_, request.page_origin, setup_.local);
    const Caller caller{setup_.window_label, page};
    // Permission is checked before the window check, so a refused operation reports the refusal
    // even when the window is gone.
    if (const auto refusal =
            check_permission(setup_.context->permissions, setup_.local, operation, caller)) {
      replier->send(bridge::encode_rejection(*refusal));
      return;
    }
    if (window_ == nullptr || web_view_ == nullptr) {
      replier->send(bridge::encode_rejection("the window is gone"));
      return;
    }
    const OperationTarget target{window_, GTK_WIDGET(web_view_), setup_.context,
                                 setup_.window_label, opener_};
    run_page_operation(operation, request.args_json, target, answer);
    return;
  }
  // Maps the Responder's resolved outcome to ok and anything else to a failed answer.
  Responder responder([answer](Responder::Outcome outcome, std::string json) {
    answer(outcome == Responder::Outcome::resolved, std::move(json));
  });
  const auto& handler = setup_.builder->handler;
  // A missing handler counts as not found. An unknown command "x" is rejected with "Command x not
  // found", and a handler that returns true without answering yields "gave no answer".
  const bool handled = handler && handler(request.command, request.args_json, responder);
  if (!responder.answered()) {
    const std::string text =
        "Command " + request.command + (handled ? " gave no answer" : " not found");
    responder.reject(bridge::json_string(text));
  }
}

void GtkPageBridge::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  // Only a commit updates the page, so while a load is still in progress the previous page remains
  // the caller.
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<GtkPageBridge*>(self)->committed_uri_ = uri != nullptr ? uri : "";
}

// The window never gets a second web view: a user's request for a new window with a web, mail or
// telephone URL goes to the default application, everything else is dropped.
void GtkPageBridge::hand_on_new_window(WebKitNavigationAction* action) {
  // Requests without a user gesture, such as scripted pop-ups, are dropped.
  if (action == nullptr || !webkit_navigation_action_is_user_gesture(action)) return;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri != nullptr) hand_to_default_browser(setup_.context->permissions, uri);
}

// A click on a link with target "_blank" asks here first. The decision is "ignore", so WebKit
// never goes on to ask "create" for it and the URL is handed on once.
gboolean GtkPageBridge::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  // Other decision types return FALSE, which leaves WebKit's default handling in place.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  static_cast<GtkPageBridge*>(self)->hand_on_new_window(
      webkit_navigation_policy_decision_get_navigation_action(navigation));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open from a click comes here directly.
GtkWidget* GtkPageBridge::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  static_cast<GtkPageBridge*>(self)->hand_on_new_window(action);
  // Returning null tells WebKit that no new web view was created.
  return nullptr;
}

}  // namespace

// The returned bridge owns the signal connections and the handler registration; destroying it
// removes them.
std::unique_ptr<PageBridge> install_page_bridge(const BridgeSetup& setup) {
  return std::make_unique<GtkPageBridge>(setup);
}

}  // namespace shell::gtk
