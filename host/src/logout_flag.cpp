// Placeholder until the logout flag store lands.
#include "logout_flag.h"

namespace quillmere {

std::string FlagWriteError::display() const {
  return "failed to write whole buffer";
}
std::string logout_flag_path() {
  return "./.qmere_logout";
}
std::optional<FlagWriteError> write_logout_flag() {
  return FlagWriteError{};
}
bool take_logout_flag() {
  return false;
}
void clear_logout_flag_at_startup() {}
std::string quote_path(std::string_view bytes) {
  return "\"" + std::string(bytes) + "\"";
}

}  // namespace quillmere
