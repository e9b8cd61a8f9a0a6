// The program's own host commands, answered for every page of the window.
#pragma once

#include <string_view>

#include "shell/app.h"

namespace quillmere {

// The command handler registered with the shell: answers check_logout_flag and handle_logout,
// returns false (unanswered) for every other name.
bool handle_host_command(std::string_view name, std::string_view args_json,
                         shell::Responder& responder);

}  // namespace quillmere
