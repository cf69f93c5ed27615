#!/usr/bin/env bash
# One Wine session for a test run: a fresh 64-bit prefix, a persistent
# wineserver, Wine's services already running, and a private X server.
#
#   wine_session.sh start FOLDER   make the session in FOLDER
#   wine_session.sh stop FOLDER    end it (the prefix stays for a look)
#   wine_session.sh env FOLDER     print its variables, one NAME=value a line
#
# Every Wine process below runs with its output in a file: a service that
# inherits a pipe keeps it open, and whoever reads the pipe (CTest, ninja)
# then waits for its end until the service stops. Exits with 77 and one line
# only where Wine cannot run at all.
set -euo pipefail

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

action=${1:-}
folder=${2:-}
if [ -z "$folder" ]; then
  echo "usage: wine_session.sh start|stop|env FOLDER" >&2
  exit 2
fi

session_env() {
  # Wine links the prefix's user folders (Downloads among them) into HOME:
  # a home of the session's own keeps the real one out of the tests. Its
  # menu entries and downloads go below the XDG folders, which a caller's
  # environment may have pointed into the real home.
  echo "HOME=$folder/home"
  echo "XDG_CONFIG_HOME=$folder/home/.config"
  echo "XDG_DATA_HOME=$folder/home/.local/share"
  echo "XDG_CACHE_HOME=$folder/home/.cache"
  # File names in UTF-8 on the Linux side (a locale that every Debian has);
  # Wine takes it for English (United States), with Windows-1252 as the
  # ANSI code page.
  echo "LANG=C.UTF-8"
  echo "WINEPREFIX=$folder/prefix"
  echo "WINEARCH=win64"
  echo "WINEDEBUG=-all"
  # No Mono or Gecko installer prompts in a fresh prefix.
  echo "WINEDLLOVERRIDES=mscoree,mshtml="
  echo "LIBGL_ALWAYS_SOFTWARE=1"
  [ -f "$folder/display" ] && echo "DISPLAY=$(cat "$folder/display")"
  return 0
}

export_session() {
  local line
  while IFS= read -r line; do export "${line?}"; done < <(session_env)
}

start_display() {
  local fifo=$folder/displayfd
  rm -f "$fifo" && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1400x24 -nolisten tcp -noreset \
    3>"$fifo" </dev/null >"$folder/xvfb.log" 2>&1 &
  echo $! >"$folder/xvfb.pid"
  local number
  read -r -t 20 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "${number:-}" ]; then
    echo "Xvfb did not start: $(cat "$folder/xvfb.log")" >&2
    exit 1
  fi
  echo ":$number" >"$folder/display"
}

start() {
  if [ ! -x "$WINE" ]; then
    echo "Wine cannot run here: $WINE is missing (Debian package wine64)"
    exit 77
  fi
  stop_session 2>/dev/null || true
  rm -rf "$folder"
  # Wine links the user's Downloads folder to the one named here.
  mkdir -p "$folder/home/.config" "$folder/home/Downloads"
  echo 'XDG_DOWNLOAD_DIR="$HOME/Downloads"' >"$folder/home/.config/user-dirs.dirs"
  start_display
  export_session
  # The work area of a common laptop screen, 1080 pixels high; the screen
  # stays higher, so that a window that does not fit still shows whole in a
  # screenshot. Wine reads it once, when its desktop starts.
  xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 0, 1600, 1080"
  local log=$folder/wine.log
  "$WINE" wineboot -i </dev/null >>"$log" 2>&1
  "$WINESERVER" -w
  # Without a window manager Wine waits 2 s on every closed window unless it
  # draws the window frames itself.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f </dev/null >>"$log" 2>&1
  "$WINESERVER" -w
  "$WINESERVER" -p </dev/null >>"$log" 2>&1
  # Starts the services now, with their output in the log.
  "$WINE" cmd /c exit </dev/null >>"$log" 2>&1
  echo "Wine session ready: prefix $WINEPREFIX, display $DISPLAY"
}

stop_session() {
  [ -d "$folder/prefix" ] && WINEPREFIX=$folder/prefix "$WINESERVER" -k 2>/dev/null || true
  if [ -f "$folder/xvfb.pid" ]; then
    kill "$(cat "$folder/xvfb.pid")" 2>/dev/null || true
    rm -f "$folder/xvfb.pid" "$folder/display"
  fi
}

case "$action" in
  start) start ;;
  stop) stop_session ;;
  env) session_env ;;
  *) echo "usage: wine_session.sh start|stop|env FOLDER" >&2; exit 2 ;;
esac
