#include "commands.h"

#include <nlohmann/json.hpp>

#include "logout_flag.h"

namespace quillmere {
namespace {

constexpr std::string_view kCheckLogoutFlag = "check_logout_flag";
constexpr std::string_view kHandleLogout = "handle_logout";

// A JSON string of `text`; replacing bad UTF-8 instead of throwing, as this runs under the shell's
// C callbacks.
std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

bool handle_host_command(std::string_view name, std::string_view /*args_json: not used*/,
                         shell::Responder& responder) {
  if (name == kCheckLogoutFlag) {
    responder.resolve(take_logout_flag() ? "true" : "false");
    return true;
  }
  if (name == kHandleLogout) {
    if (const auto error = write_logout_flag()) {
      responder.reject(json_string(error->display()));
    } else {
      responder.resolve("null");
    }
    return true;
  }
  return false;
}

}  // namespace quillmere
