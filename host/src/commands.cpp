// Placeholder until the host commands land.
#include "commands.h"

namespace quillmere {

bool handle_host_command(std::string_view, std::string_view, shell::Responder&) {
  return false;
}

}  // namespace quillmere
