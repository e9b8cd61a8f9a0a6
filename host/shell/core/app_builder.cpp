#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builder_state.h"

namespace shell {

namespace {

constexpr std::size_t kBridgeKeyBytes = 32;

[[noreturn]] void fail_entropy(int error) {
  char text[256] = {};
  const char* description = strerror_r(error, text, sizeof text);
  std::fprintf(stderr, "operation failed: reading the system entropy source: %s (os error %d)\n",
               description, error);
  std::abort();
}

// A process started with standard input, output or error closed would hand those numbers to the
// next file it opens, and a status line could then land in that file. Each closed one is pointed
// at /dev/null instead.
void reserve_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) close(opened);  // cannot happen: lowest free number wins
  }
}

std::string draw_bridge_key() {
  unsigned char bytes[kBridgeKeyBytes];
  if (getentropy(bytes, sizeof bytes) != 0) fail_entropy(errno);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  key.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 0x0f]);
  }
  return key;
}

}  // namespace

Plugin opener_plugin() {
  return Plugin{"opener", "{}"};
}

Builder::Builder() : state_(std::make_unique<State>()) {
  reserve_standard_descriptors();
  state_->bridge_key = draw_bridge_key();
  state_->handler = [](std::string_view, std::string_view, Responder&) { return false; };
  state_->setup = [] { return std::optional<std::string>(); };
}

Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(Plugin plugin) {
  state_->plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  state_->handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  state_->setup = std::move(hook);
  return *this;
}

Builder::BuildResult Builder::build(AppContext context) && {
  return build_platform_app(std::move(*state_), std::move(context));
}

}  // namespace shell
