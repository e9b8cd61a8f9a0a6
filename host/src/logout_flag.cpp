#include "logout_flag.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillmere {
namespace {

constexpr std::string_view kFlagContent = "logout";
constexpr std::string_view kCreatedLine = "Logout flag created at: ";
constexpr std::string_view kClearedLine = "Logout flag detected and cleared";
constexpr std::string_view kStartupLine = "Startup: Found logout flag, will show login page";
constexpr std::string_view kShortWriteText = "failed to write whole buffer";
constexpr long kFallbackPasswdBufferSize = 512;

// Owns one open descriptor; closing errors are of no use to anyone here, so they are dropped.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes all of `bytes`, going on after interruptions and short writes.
std::optional<FlagWriteError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return FlagWriteError{errno};
    }
    if (written == 0) return FlagWriteError{0};
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

// One whole line straight to descriptor 1, so it is visible at once. The lines are diagnostics
// only: a closed or broken standard output must not stop the operation that prints them.
void print_status_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  static_cast<void>(write_all(STDOUT_FILENO, line));
}

std::string password_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 0) size = kFallbackPasswdBufferSize;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  // One attempt: a buffer that is too small simply means no home from here.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  return found->pw_dir;
}

std::string home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (std::string home = password_database_home(); !home.empty()) return home;
  return ".";
}

bool flag_present(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// GNU strerror_r returns its text (not always in the buffer); the XSI one fills the buffer.
[[maybe_unused]] const char* strerror_text(const char* result, const char*) {
  return result;
}
[[maybe_unused]] const char* strerror_text(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}

// Unicode categories that have no visible form of their own. Space separators other than the
// plain space count too, since they cannot be told apart from it in a diagnostic.
constexpr std::array kInvisibleTypes = {
    G_UNICODE_CONTROL,
    G_UNICODE_FORMAT,
    G_UNICODE_UNASSIGNED,
    G_UNICODE_PRIVATE_USE,
    G_UNICODE_SURROGATE,
    G_UNICODE_LINE_SEPARATOR,
    G_UNICODE_PARAGRAPH_SEPARATOR,
    G_UNICODE_SPACE_SEPARATOR,
};

bool needs_code_point_escape(gunichar c) {
  if (c == U' ') return false;
  if (g_unichar_ismark(c)) return true;
  return std::ranges::find(kInvisibleTypes, g_unichar_type(c)) != kInvisibleTypes.end();
}

constexpr char kHexDigits[] = "0123456789abcdef";

void append_hex(std::string& out, gunichar c) {
  std::string digits;
  do {
    digits.insert(digits.begin(), kHexDigits[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  out += digits;
}

void append_escaped(std::string& out, gunichar c, std::string_view encoded) {
  switch (c) {
    case U'\\':
    case U'"':
    case U'\'':
      out += '\\';
      out += static_cast<char>(c);
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\n':
      out += "\\n";
      return;
    default:
      break;
  }
  if (needs_code_point_escape(c)) {
    out += "\\u{";
    append_hex(out, c);
    out += '}';
    return;
  }
  out += encoded;
}

}  // namespace

std::string FlagWriteError::display() const {
  if (os_error == 0) return std::string(kShortWriteText);
  std::array<char, 256> buffer{};
  const char* text =
      strerror_text(::strerror_r(os_error, buffer.data(), buffer.size()), buffer.data());
  std::string result = text != nullptr ? text : "Unknown error";
  result += " (os error " + std::to_string(os_error) + ")";
  return result;
}

std::string logout_flag_path() {
  std::string path = home_directory();
  if (!path.ends_with('/')) path += '/';
  path += kLogoutFlagName;
  return path;
}

std::optional<FlagWriteError> write_logout_flag() {
  const std::string path = logout_flag_path();
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FlagWriteError{errno};
  {
    const FileDescriptor file(fd);
    if (auto error = write_all(file.get(), kFlagContent)) return error;
  }
  print_status_line(std::string(kCreatedLine) + quote_path(path));
  return std::nullopt;
}

bool take_logout_flag() {
  const std::string path = logout_flag_path();
  if (!flag_present(path)) return false;
  // A directory at the path survives (unlink refuses it); that is reported like any other miss.
  static_cast<void>(::unlink(path.c_str()));
  print_status_line(kClearedLine);
  return true;
}

void clear_logout_flag_at_startup() {
  const std::string path = logout_flag_path();
  if (!flag_present(path)) return;
  print_status_line(kStartupLine);
  static_cast<void>(::unlink(path.c_str()));
}

std::string quote_path(std::string_view bytes) {
  std::string out = "\"";
  while (!bytes.empty()) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    // ASCII directly: GLib's decoder would take a NUL byte for the end of the text.
    gunichar c = lead;
    std::size_t length = 1;
    if (lead >= 0x80) {
      c = g_utf8_get_char_validated(bytes.data(), static_cast<gssize>(bytes.size()));
      if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        static constexpr char kUpperHex[] = "0123456789ABCDEF";
        out += "\\x";
        out += kUpperHex[lead >> 4];
        out += kUpperHex[lead & 0xF];
        bytes.remove_prefix(1);
        continue;
      }
      length = static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr));
    }
    append_escaped(out, c, bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  out += '"';
  return out;
}

}  // namespace quillmere
