# Sourced by tests/kde/check-kde-thumbnailer, bench/kde-thumbnailer and, for its
# bus, tests/desktop/run-desktop-tests: a KDE
# session of their own, in which nothing of the user's is read or written.
#   kde_session_folders SCRATCH  settings, caches, temporary and runtime folders
#                                in SCRATCH (the runtime folder in /tmp: KIO's
#                                sockets live there, and a socket's path is short)
#   kde_session_bus              a session bus that activates nothing, so that no
#                                KDE daemon starts behind the caller
#   kde_session_plugin PLUGIN    the thumbnail worker finds PLUGIN (the build
#                                folder's), and workers are the caller's children,
#                                not a klauncher's of the user's
#   kde_session_end              stops the bus, removes the runtime folder
# Each returns non-zero with a message in KDE_SESSION_ERROR when it cannot.

kde_session_runtime=
kde_session_bus_pid=

kde_session_folders() {
  local scratch=$1
  mkdir -p "$scratch"/{home,config,cache,data,tmp}
  kde_session_runtime=$(mktemp -d /tmp/tovrik-kde.XXXXXX)
  export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_CACHE_HOME=$scratch/cache
  export XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$kde_session_runtime TMPDIR=$scratch/tmp
  export QT_QPA_PLATFORM=offscreen
}

kde_session_bus() {
  command -v dbus-daemon >/dev/null || { KDE_SESSION_ERROR="dbus-daemon not found"; return 1; }
  local config=$kde_session_runtime/bus.conf address=$kde_session_runtime/bus-address
  cat >"$config" <<'BUS'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
  dbus-daemon --config-file="$config" --nofork --nopidfile --print-address=3 3>"$address" \
    2>"$kde_session_runtime/bus.log" &
  kde_session_bus_pid=$!
  for _ in $(seq 100); do
    [[ -s $address ]] && break
    sleep 0.05
  done
  if [[ ! -s $address ]]; then
    KDE_SESSION_ERROR="the private D-Bus session did not start: $(<"$kde_session_runtime/bus.log")"
    return 1
  fi
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address")
  export DBUS_SESSION_BUS_ADDRESS
}

kde_session_plugin() {
  if ! compgen -G "/usr/lib/*/qt5/plugins/kf5/kio/thumbnail.so" >/dev/null; then
    KDE_SESSION_ERROR="kio-extras' thumbnail worker is not installed"
    return 1
  fi
  QT_PLUGIN_PATH=$(cd "$(dirname "$1")/../.." && pwd)
  export QT_PLUGIN_PATH KDE_FORK_SLAVES=1
}

kde_session_end() {
  [[ -z $kde_session_bus_pid ]] || kill "$kde_session_bus_pid" 2>/dev/null || true
  kde_session_bus_pid=
  [[ -z $kde_session_runtime ]] || rm -rf "$kde_session_runtime"
  kde_session_runtime=
}
