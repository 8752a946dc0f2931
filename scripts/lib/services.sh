# Sourced by scripts: start the services the program and its tests need, each private to this run.
# Every function exports what clients need and registers its clean-up in ZORBEL_CLEANUP.
ZORBEL_CLEANUP=()
zorbel_cleanup() { local c; for c in "${ZORBEL_CLEANUP[@]}"; do eval "$c" || true; done; }
trap zorbel_cleanup EXIT

# An X display under Xvfb (skipped when DISPLAY already works), with its single output marked primary.
# -noreset keeps that mark: Xvfb otherwise resets its state when its last client disconnects.
zorbel_start_xvfb() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n
  for n in $(seq 90 140); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  ZORBEL_CLEANUP+=("kill $! 2>/dev/null")
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xrandr --output screen --primary >/dev/null 2>&1 || true
}

# A D-Bus session bus for WebKitGTK.
zorbel_start_dbus() {
  if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then return 0; fi
  eval "$(dbus-launch --sh-syntax)"
  ZORBEL_CLEANUP+=("kill $DBUS_SESSION_BUS_PID 2>/dev/null")
  export DBUS_SESSION_BUS_ADDRESS
}

# A private PulseAudio daemon with a null sink as the playback device and a null sink's monitor
# standing in for the microphone. Exports PULSE_SERVER.
zorbel_start_pulse() {
  local dir; dir=$(mktemp -d /tmp/zorbel-pulse.XXXXXX)
  mkdir -p "$dir/home" "$dir/runtime"
  cat > "$dir/default.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=speakers rate=48000 channels=2 sink_properties=device.description=Speakers
load-module module-null-sink sink_name=micsrc rate=44100 channels=1 sink_properties=device.description=MicSource
load-module module-remap-source source_name=microphone master=micsrc.monitor source_properties=device.description=Microphone
set-default-sink speakers
set-default-source microphone
PA
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --system=no -F "$dir/default.pa" >"$dir/log" 2>&1 &
  ZORBEL_CLEANUP+=("kill $! 2>/dev/null; rm -rf $dir")
  export PULSE_SERVER="unix:$dir/native"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "pulseaudio did not start:" >&2; cat "$dir/log" >&2; return 1
}

# Per-user data the program keeps (the HTTP cookie jar, the web view's profile) goes to folders of this run.
zorbel_private_user_data() {
  export XDG_DATA_HOME=$(mktemp -d /tmp/zorbel-data.XXXXXX) XDG_CACHE_HOME=$(mktemp -d /tmp/zorbel-cache.XXXXXX)
  ZORBEL_CLEANUP+=("rm -rf $XDG_DATA_HOME $XDG_CACHE_HOME")
}
