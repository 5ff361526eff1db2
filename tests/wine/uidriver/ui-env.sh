# Shell functions for running the whole program under Wine against q482sim
# and driving its window with q482drive.exe. Sourced (bash) by
# scripts/demo, scripts/bench and tests/wine/package-test, on top of
# tests/wine/wine-env.sh (the prefix, Xvfb, port mapping and background
# processes).
#
#   q482_ui_locate HOST WIN [nodriver]
#                               find q482sim, Q482Upgrade.exe, its ini and
#                               (unless nodriver) the driver in the two trees
#   q482_ui_make_hex FILE N     a valid Intel HEX image: N data records, end
#   q482_ui_workdir DIR         DIR holds the program and its ini
#   q482_ui_start_sim ARGS...   q482sim behind COM1 (its options as ARGS)
#   q482_ui_stop_sim            stop it; its transcript is then written
#   q482_ui_start_app DIR [--desktop NAME,WxH]
#                               start the program with DIR as current folder
#   q482_ui_wait_app SECONDS    wait until the program has exited
#   q482_ui_caption_font        the caption buttons' font, for screenshots
#   q482_drive ARGS...          run the driver (script on stdin, or commands)
#   q482_ui_diagnose            print what the helpers logged, after a failure

Q482_UI_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../wine-env.sh
source "$Q482_UI_DIR/../wine-env.sh"

q482_ui_log() { printf '%s\n' "$*" >&2; }

# A file of the build tree, found by name under DIR (the layout of the tree
# is the build's business, not ours).
q482_ui_find() {
  local dir=$1 name=$2 f
  if [ -f "$dir/$name" ]; then printf '%s\n' "$dir/$name"; return 0; fi
  f=$(find "$dir" -name "$name" -type f -not -path '*/CMakeFiles/*' 2>/dev/null | head -n1)
  [ -z "$f" ] || printf '%s\n' "$f"
}

q482_ui_locate() {
  local host=$1 win=$2 nodriver=${3:-}
  Q482_SIM=${Q482_SIM:-$(q482_ui_find "$host" q482sim)}
  Q482_EXE=${Q482_EXE:-$(q482_ui_find "$win" Q482Upgrade.exe)}
  Q482_DRIVE=${Q482_DRIVE:-$(q482_ui_find "$win" q482drive.exe)}
  if [ -z "${Q482_INI:-}" ] && [ -n "$Q482_EXE" ]; then
    Q482_INI="$(dirname "$Q482_EXE")/Q482Upgrade.ini"
  fi
  local missing=()
  [ -x "${Q482_SIM:-}" ] || missing+=("q482sim (host build $host)")
  [ -f "${Q482_EXE:-}" ] || missing+=("Q482Upgrade.exe (Windows build $win)")
  [ -f "${Q482_INI:-}" ] || missing+=("Q482Upgrade.ini beside Q482Upgrade.exe")
  [ -n "$nodriver" ] || [ -f "${Q482_DRIVE:-}" ] || missing+=("q482drive.exe (Windows build $win)")
  if ((${#missing[@]})); then
    local m
    for m in "${missing[@]}"; do q482_ui_log "not found: $m"; done
    return 1
  fi
}

# N data records of 16 bytes at consecutive addresses, each with its
# checksum and CR LF, then the end-of-file record: 45 * N + 13 bytes.
q482_ui_make_hex() {
  local file=$1 n=$2 seed=${3:-0} i j addr sum b line hex
  : >"$file"
  for ((i = 0; i < n; i++)); do
    addr=$((i * 16))
    sum=$((16 + (addr >> 8) + (addr & 255)))
    printf -v line ':10%04X00' "$addr"
    for ((j = 0; j < 16; j++)); do
      b=$((((i * 16 + j) * 7 + seed) & 255))
      sum=$((sum + b))
      printf -v hex '%02X' "$b"
      line+=$hex
    done
    printf -v hex '%02X' $(((256 - (sum & 255)) & 255))
    printf '%s\r\n' "$line$hex" >>"$file"
  done
  printf ':00000001FF\r\n' >>"$file"
}

q482_ui_workdir() {
  local dir=$1
  mkdir -p "$dir"
  cp "$Q482_EXE" "$dir/Q482Upgrade.exe"
  cp "$Q482_INI" "$dir/Q482Upgrade.ini"
}

# The unit on a pty whose slave is linked at $Q482_WINE_TMP/com1; COM1 of the
# prefix must be mapped to that link (q482_wine_map_port 1 ...).
q482_ui_start_sim() {
  Q482_SIM_LINK="$Q482_WINE_TMP/com1"
  Q482_SIM_TRANSCRIPT="$Q482_WINE_TMP/transcript.txt"
  q482_bg_start sim "$Q482_SIM" --link "$Q482_SIM_LINK" --transcript "$Q482_SIM_TRANSCRIPT" "$@"
  Q482_SIM_PID=$Q482_BG_PID
  local line
  line=$(q482_wait_output sim) || return 1
  case $line in
    "PTY "*) q482_ui_log "q482sim: ${line#PTY } (linked at $Q482_SIM_LINK)" ;;
    *) q482_ui_log "q482sim printed: $line"; return 1 ;;
  esac
}

q482_ui_stop_sim() {
  if [ -n "${Q482_SIM_PID:-}" ]; then
    kill "$Q482_SIM_PID" 2>/dev/null || true
    wait "$Q482_SIM_PID" 2>/dev/null || true
    Q482_SIM_PID=
  fi
}

# Starts the program from DIR (its current folder, where it looks for the
# images). With --desktop NAME,WxH it runs on a Wine virtual desktop, which
# draws the frame and the caption even without a window manager.
q482_ui_start_app() {
  local dir=$1 desktop=${3:-}
  if [ "${2:-}" = --desktop ]; then
    q482_bg_start app bash -c 'cd "$1" && exec wine explorer "/desktop=$2" Q482Upgrade.exe' _ "$dir" "$desktop"
    Q482_DRIVE_OPTS=(--desktop "${desktop%%,*}")
  else
    q482_bg_start app bash -c 'cd "$1" && exec wine Q482Upgrade.exe' _ "$dir"
    Q482_DRIVE_OPTS=()
  fi
  Q482_APP_PID=$Q482_BG_PID
}

q482_ui_wait_app() {
  local limit=$1 i
  for ((i = 0; i < limit * 10; i++)); do
    kill -0 "$Q482_APP_PID" 2>/dev/null || { wait "$Q482_APP_PID" 2>/dev/null; return 0; }
    sleep 0.1
  done
  q482_ui_log "the program is still running after ${limit}s"
  return 1
}

# Wine draws the caption's buttons (the close box) as glyphs of the Marlett
# font; this Wine does not load the copy in its own data folder, and shows
# the letter instead. A copy in the prefix's Fonts folder is found.
q482_ui_caption_font() {
  local f=/usr/share/wine/fonts/marlett.ttf
  [ -f "$f" ] || return 0
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp "$f" "$WINEPREFIX/drive_c/windows/Fonts/"
}

q482_drive() {
  timeout --kill-after=5 "${Q482_DRIVE_TIMEOUT:-300}" wine "$Q482_DRIVE" "${Q482_DRIVE_OPTS[@]}" "$@"
}

q482_ui_diagnose() {
  local f
  # The Wine server's object listing ("0x...:1: window ...") is left out.
  for f in app.err sim.err; do
    if [ -s "$Q482_WINE_TMP/$f" ]; then
      q482_ui_log "---- $f (last lines)"
      grep -av '^0x[0-9a-f]*:[0-9]*: ' "$Q482_WINE_TMP/$f" | tail -n 20 >&2
    fi
  done
  q482_ui_stop_sim
  if [ -s "${Q482_SIM_TRANSCRIPT:-}" ]; then
    q482_ui_log "---- the unit's transcript (last lines)"
    tail -n 30 "$Q482_SIM_TRANSCRIPT" >&2
  fi
}
