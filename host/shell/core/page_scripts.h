// The scripts the shell injects at the start of every page of its window (top frame only): the
// page API (global object `qmBridge`), the opener's API group and the opener's link script.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::page_scripts {

// The script message handler the page API posts to.
inline constexpr std::string_view kMessageHandler = "qmHost";

// Stands in the page API's text for the per-run bridge key until the backend installs it.
inline constexpr std::string_view kBridgeKeyPlaceholder = "@QM_BRIDGE_KEY@";

std::string_view page_api();     // defines window.qmBridge: core, app and window groups
std::string_view opener_api();   // adds qmBridge.opener where qmBridge exists
std::string_view link_script();  // hands outside links of a page to qmBridge.opener.openUrl

// The context's page bridge scripts, in order: the page API, then the opener's API.
std::vector<std::string> page_bridge_scripts();

// `script` with its one placeholder replaced by `key`; nullopt when the script holds the
// placeholder other than exactly once or the key is not lower-case hex (it lands in a string
// literal, so nothing else may pass).
std::optional<std::string> with_bridge_key(std::string_view script, std::string_view key);

}  // namespace shell::page_scripts
