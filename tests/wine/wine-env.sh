# Shell functions for running the Windows build under Wine: a private prefix
# in a temporary folder, a virtual X display, and COM ports mapped to
# pseudo-terminals. Meant to be sourced (bash); scripts/wine-test uses them,
# and so can any other Windows-side suite.
#
#   q482_wine_begin            temp folder + private prefix (sets WINEPREFIX;
#                              a copy of $Q482_WINE_TEMPLATE when that is set)
#   q482_xvfb_start            virtual display (sets DISPLAY)
#   q482_wine_unmanaged        windows not handed to a window manager
#   q482_wine_desktop          windows on a Wine desktop of their own
#   q482_wine_reg_add K V D    one registry value (REG_SZ)
#   q482_wine_map_port N PATH  COM<N> of the prefix is the device at PATH, from
#                              the next Wine command on
#   q482_bg_start NAME CMD...  start a helper process, remembered for cleanup
#   q482_wine_run EXE ARGS...  run a Windows program, with a time limit
#   q482_wine_end              stop everything started here, remove the folder
#
# Every process is remembered by its pid and stopped by that pid; the prefix's
# Wine processes are ended through its own server (wineserver -k).

: "${Q482_WINE_TIMEOUT:=300}"  # seconds a single Windows program may run
Q482_WINE_ENV_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

q482_log() { printf 'wine-env: %s\n' "$*" >&2; }

q482_wine_begin() {
  Q482_WINE_TMP=$(mktemp -d "${TMPDIR:-/tmp}/q482-wine.XXXXXX")
  Q482_BG_PIDS=()
  export WINEPREFIX="$Q482_WINE_TMP/prefix"
  export WINEARCH=win64
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing is downloaded and no installer dialog appears.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # Wine takes its user folders from HOME; keep them in the prefix's folder.
  Q482_SAVED_HOME=${HOME:-}
  export HOME="$Q482_WINE_TMP/home"
  mkdir -p "$HOME"
  # A copy of the prefix ctest made once, or one booted here; both by
  # tests/wine/e2e/wineenv.py (its boot makes a failed prefix once more).
  if [ -n "${Q482_WINE_TEMPLATE:-}" ]; then
    python3 "$Q482_WINE_ENV_DIR/e2e/wineenv.py" clone "$Q482_WINE_TEMPLATE" "$WINEPREFIX" "$HOME"
  else
    python3 "$Q482_WINE_ENV_DIR/e2e/wineenv.py" boot "$WINEPREFIX" "$HOME"
  fi
}

q482_xvfb_start() {
  local fifo="$Q482_WINE_TMP/xvfb.display"
  : >"$fifo"
  # -displayfd picks a free display number, so parallel runs never collide.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
    3>"$fifo" >"$Q482_WINE_TMP/xvfb.log" 2>&1 &
  Q482_XVFB_PID=$!
  Q482_BG_PIDS+=("$Q482_XVFB_PID")
  local i
  for i in $(seq 600); do
    if [ -s "$fifo" ]; then
      export DISPLAY=":$(head -n1 "$fifo")"
      return 0
    fi
    kill -0 "$Q482_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  q482_log "Xvfb did not start:"; cat "$Q482_WINE_TMP/xvfb.log" >&2
  return 1
}

# q482_wine_reg_add KEY VALUE DATA : one value of the prefix's registry,
# written into its hive file once no Wine process runs in it (wineenv.py).
q482_wine_reg_add() {
  python3 "$Q482_WINE_ENV_DIR/e2e/wineenv.py" value "$WINEPREFIX" "$1" "$2" "$3"
}

# With no window manager on the display, Wine waits up to 2 s for one each
# time a managed window is hidden or destroyed. Unmanaged windows skip that.
q482_wine_unmanaged() {
  q482_wine_reg_add 'HKCU\Software\Wine\X11 Driver' Managed N || {
    q482_log "cannot set unmanaged windows"; return 1; }
}

# Straight on the X display, Wine learns of focus changes from the X server,
# late on a busy machine: a FocusOut that arrives once a window has the
# activation back (a message box closed, its owner active again) gives the
# activation to the desktop, and the window loses its focus. On a Wine
# desktop the activation stays Wine's own, whatever the X server says.
q482_wine_desktop() {
  q482_wine_reg_add 'HKCU\Software\Wine\Explorer' Desktop Default &&
    q482_wine_reg_add 'HKCU\Software\Wine\Explorer\Desktops' Default 1024x768 || {
    q482_log "cannot set a Wine desktop"; return 1; }
}

q482_wine_map_port() {
  local n=$1 path=$2
  q482_wine_reg_add 'HKLM\Software\Wine\Ports' "COM$n" "$path" || {
    q482_log "cannot map COM$n"; return 1; }
}

# q482_bg_start NAME CMD... : starts CMD in the background with its output in
# $Q482_WINE_TMP/NAME.out; sets Q482_BG_PID.
q482_bg_start() {
  local name=$1; shift
  "$@" >"$Q482_WINE_TMP/$name.out" 2>"$Q482_WINE_TMP/$name.err" &
  Q482_BG_PID=$!
  Q482_BG_PIDS+=("$Q482_BG_PID")
  printf '%s\n' "$Q482_BG_PID" >"$Q482_WINE_TMP/$name.pid"
}

# q482_wait_output NAME [SECONDS] : waits until the helper NAME has printed a
# complete line and echoes that line; fails at once when the helper has
# ended without one. A Windows helper can take many seconds to start on a
# busy machine: the bound (default 90 s) is for a helper that hangs.
q482_wait_output() {
  local out="$Q482_WINE_TMP/$1.out" limit=${2:-90} pid i
  pid=$(cat "$Q482_WINE_TMP/$1.pid" 2>/dev/null)
  for ((i = 0; i < limit * 20; i++)); do
    if [ "$(wc -l <"$out" 2>/dev/null)" -gt 0 ] 2>/dev/null; then
      head -n1 "$out"
      return 0
    fi
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      [ -s "$out" ] && { head -n1 "$out"; return 0; }
      break
    fi
    sleep 0.05
  done
  q482_log "$1 printed nothing:"; cat "$Q482_WINE_TMP/$1.err" >&2
  return 1
}

q482_wine_run() {
  timeout --kill-after=10 "$Q482_WINE_TIMEOUT" wine "$@"
}

q482_wine_end() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
  fi
  local pid
  for pid in ${Q482_BG_PIDS[@]+"${Q482_BG_PIDS[@]}"}; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in ${Q482_BG_PIDS[@]+"${Q482_BG_PIDS[@]}"}; do
    wait "$pid" 2>/dev/null || true
  done
  Q482_BG_PIDS=()
  if [ -n "${Q482_WINE_TMP:-}" ] && [ -d "$Q482_WINE_TMP" ]; then
    rm -rf "$Q482_WINE_TMP"
  fi
  Q482_WINE_TMP=
  unset WINEPREFIX
  if [ -n "${Q482_SAVED_HOME+set}" ]; then
    export HOME=$Q482_SAVED_HOME
    unset Q482_SAVED_HOME
  fi
}
