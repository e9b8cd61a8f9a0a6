# Sourced by the scripts that run the window tests: the environment their session buses start in.
# Each test file starts a display of its own. The session bus, and the accessibility bus it
# starts, get a runtime folder of their own: without XDG_RUNTIME_DIR every accessibility bus of
# a user listens on the same socket path under ~/.cache, so another session on the machine (a
# desktop, a benchmark) would take over or remove the tests' socket. Removed on exit.
unset DISPLAY WAYLAND_DISPLAY
export NO_AT_BRIDGE=1
XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
