# Sourced by the scripts that start the program for a person to use.

# run_app BINARY: runs the app; an interrupt or termination of the calling script is passed on to
# it so it can quit cleanly, and the script ends with the app's status.
run_app() {
  "$1" &
  local app_pid="$!" status=0
  # shellcheck disable=SC2064  # the pid is fixed now, the trap outlives this function
  trap "kill -TERM $app_pid 2>/dev/null || true" INT TERM
  wait "$app_pid" || status="$?"
  while kill -0 "$app_pid" 2>/dev/null; do
    status=0
    wait "$app_pid" || status="$?"
  done
  return "$status"
}
