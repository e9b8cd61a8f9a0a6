/*
 * Holds the three injected page scripts as raw string constants and hands them out.
 * page_bridge_scripts puts the page API before the opener API, since the opener script only
 * extends an existing window.qmBridge; the link script in turn needs qmBridge.opener. The page API
 * carries a placeholder that with_bridge_key replaces with the run's key before injection. In the
 * page, invoke posts one JSON string to the qmHost handler and settles its promise from the host's
 * JSON answer.
 */
#include "page_scripts.h"

#include <algorithm>

namespace shell::page_scripts {

namespace {

// Everything the script relies on is captured before any page script can run, and the message
// is built by concatenating primitives, so page code can neither observe the key nor change what
// is sent. Arguments travel as JSON made in the page: what cannot be serialised is refused here
// instead of leaving the call pending.
constexpr std::string_view kPageApi = R"js((() => {
  'use strict';
  const KEY = '@QM_BRIDGE_KEY@';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.qmHost;
  if (!handler || typeof handler.postMessage !== 'function') return;
  const post = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const getPrototypeOf = Object.getPrototypeOf;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;
  const objectPrototype = Object.prototype;
  const PromiseType = Promise;
  const then = Promise.prototype.then;
  const ORIGIN = String(window.location.origin);

  function invoke(command, args = {}) {
    return new PromiseType((resolve, reject) => {
      if (typeof command !== 'string') {
        reject('the command name must be a string');
        return;
      }
      if (args === null || typeof args !== 'object' ||
          (getPrototypeOf(args) !== objectPrototype && getPrototypeOf(args) !== null)) {
        reject('the arguments must be a plain object');
        return;
      }
      let argsJson;
      try {
        argsJson = stringify(args);
      } catch (_) {
        reject('the arguments cannot be serialised to JSON');
        return;
      }
      if (typeof argsJson !== 'string' || argsJson[0] !== '{') {
        reject('the arguments must serialise to a JSON object');
        return;
      }
      const message = '{"key":"' + KEY + '","origin":' + stringify(ORIGIN) +
          ',"command":' + stringify(command) + ',"args":' + argsJson + '}';
      let sent;
      try {
        sent = post(message);
      } catch (_) {
        reject('the host bridge is not available');
        return;
      }
      then.call(sent, (reply) => {
        let answer;
        try {
          answer = parse(reply);
        } catch (_) {
          reject('the host gave an invalid answer');
          return;
        }
        if (answer !== null && answer.ok === true) resolve(answer.value);
        else reject(answer === null ? 'the host gave an invalid answer' : answer.error);
      }, () => reject('the host did not answer'));
    });
  }

  const GROUPS = [
    ['app', [
      ['name', 'app.name'], ['version', 'app.version'], ['identifier', 'app.identifier'],
      ['shellVersion', 'app.shell_version'], ['bundleType', 'app.bundle_type'],
    ]],
    ['window', [
      ['list', 'window.list'], ['title', 'window.title'],
      ['innerSize', 'window.inner_size'], ['outerSize', 'window.outer_size'],
      ['innerPosition', 'window.inner_position'], ['outerPosition', 'window.outer_position'],
      ['scaleFactor', 'window.scale_factor'], ['theme', 'window.theme'],
      ['isAlwaysOnTop', 'window.is_always_on_top'], ['isClosable', 'window.is_closable'],
      ['isDecorated', 'window.is_decorated'], ['isEnabled', 'window.is_enabled'],
      ['isFocused', 'window.is_focused'], ['isFullscreen', 'window.is_fullscreen'],
      ['isMaximizable', 'window.is_maximizable'], ['isMaximized', 'window.is_maximized'],
      ['isMinimizable', 'window.is_minimizable'], ['isMinimized', 'window.is_minimized'],
      ['isResizable', 'window.is_resizable'], ['isVisible', 'window.is_visible'],
      ['toggleMaximize', 'window.toggle_maximize'],
    ]],
  ];

  const bridge = {};
  defineProperty(bridge, 'core', { value: freeze({ invoke }), enumerable: true });
  for (const [group, operations] of GROUPS) {
    const members = {};
    for (const [name, operation] of operations) {
      members[name] = () => invoke('shell:' + operation, {});
    }
    defineProperty(bridge, group, { value: freeze(members), enumerable: true });
  }
  defineProperty(window, 'qmBridge', { value: bridge, enumerable: true });
})();
)js";

constexpr std::string_view kOpenerApi = R"js((() => {
  'use strict';
  const bridge = window.qmBridge;
  if (bridge === null || typeof bridge !== 'object' || !bridge.core ||
      typeof bridge.core.invoke !== 'function') {
    return;
  }
  const invoke = bridge.core.invoke;
  Object.defineProperty(bridge, 'opener', {
    value: Object.freeze({
      openUrl: (url) => invoke('shell:opener.open_url', { url }),
      openPath: (path) => invoke('shell:opener.open_path', { path }),
      revealItem: (path) => invoke('shell:opener.reveal_item', { path }),
    }),
    enumerable: true,
  });
})();
)js";

// Listens on the window, after the page's own handlers, so a link with a handler of its own that
// cancels the click is left alone.
constexpr std::string_view kLinkScript = R"js((() => {
  'use strict';
  const bridge = window.qmBridge;
  const opener = bridge && bridge.opener;
  if (!opener || typeof opener.openUrl !== 'function') return;
  const openUrl = opener.openUrl;
  const then = Promise.prototype.then;
  const Anchor = HTMLAnchorElement;
  const UrlType = URL;
  const SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  const ignore = () => {};
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof Anchor);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new UrlType(anchor.href);
    } catch (_) {
      return;
    }
    if (!SCHEMES.includes(url.protocol)) return;
    event.preventDefault();
    then.call(openUrl(url.href), undefined, ignore);
  });
})();
)js";

// Only 0-9 and a-f pass, so upper-case hex is refused; an empty text passes here, which is why the
// caller checks emptiness separately.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// invoke rejects a non-string command, arguments that are not a plain object, and arguments that
// do not serialise to a JSON object, all before posting. It resolves with answer.value only when
// the reply parses and has ok set to true; otherwise it rejects with answer.error or a fixed text.
// Each app and window member calls invoke with the "shell:" prefix and empty arguments, e.g.
// qmBridge.window.isFocused() sends shell:window.is_focused.
std::string_view page_api() {
  return kPageApi;
}
std::string_view opener_api() {
  return kOpenerApi;
}
// The link script acts only on a primary click that no handler cancelled and that has neither Meta
// nor Alt held. The click must be on an anchor, found through composedPath so that links inside
// shadow roots count, that has target _blank or is clicked with Ctrl or Shift held. Only http,
// https, mailto and tel URLs are taken over: the default navigation is prevented and openUrl is
// called, with its rejection ignored.
std::string_view link_script() {
  return kLinkScript;
}

// The page API's copy still holds the placeholder and needs with_bridge_key before injection; the
// opener API holds none, so with_bridge_key would return nullopt for it.
std::vector<std::string> page_bridge_scripts() {
  return {std::string(kPageApi), std::string(kOpenerApi)};
}

std::optional<std::string> with_bridge_key(std::string_view script, std::string_view key) {
  // The key lands between single quotes in the page API, and lower-case hex keeps it from closing
  // that string literal; an empty key is refused as well.
  if (key.empty() || !is_lower_hex(key)) return std::nullopt;
  // A second search from one past the first hit finds a repeated placeholder, so zero and two
  // occurrences both give nullopt.
  const auto at = script.find(kBridgeKeyPlaceholder);
  if (at == std::string_view::npos ||
      script.find(kBridgeKeyPlaceholder, at + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  // Splices the text before the placeholder, the key and the text after it, e.g. replacing the
  // 15-character placeholder with a 64-character key makes the script 49 characters longer.
  std::string result(script.substr(0, at));
  result.append(key).append(script.substr(at + kBridgeKeyPlaceholder.size()));
  return result;
}

}  // namespace shell::page_scripts
