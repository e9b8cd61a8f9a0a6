// The logout flag: a hidden file in the home directory whose presence records a sign-out that the
// sign-in page has not yet noticed. Only its presence counts; its content is never read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

inline constexpr std::string_view kLogoutFlagName = ".qmere_logout";

// An error of write_logout_flag: an errno value, or 0 for a write that accepted no bytes.
struct FlagWriteError {
  int os_error = 0;
  // strerror_r text + " (os error N)", or "failed to write whole buffer".
  std::string display() const;
};

// HOME (raw bytes, when set and non-empty), else the password database's home, else ".";
// then "/" (unless already there) and the flag's name. Worked out anew on every call.
std::string logout_flag_path();

// Writes "logout" to the flag file; prints "Logout flag created at: <quoted path>" on success.
std::optional<FlagWriteError> write_logout_flag();

// Whether the flag was present; if so removes it and prints "Logout flag detected and cleared".
bool take_logout_flag();

// The set-up hook: reports and removes a flag left by an earlier run. Always succeeds.
void clear_logout_flag_at_startup();

// `bytes` between double quotes, escaped for a one-line diagnostic (see the unit tests).
std::string quote_path(std::string_view bytes);

}  // namespace quillmere
