#!/usr/bin/env bash
# Each desktop entry started as a desktop's menu starts it: its Exec line (with the program just
# built) from the folder /, with a scratch HOME. The game reaches its title screen, and the table
# is made in $XDG_DATA_HOME/marzabelquintor, ~/.local/share/marzabelquintor by default, never in
# the working folder. The window edition's window has the class the entry names
# (StartupWMClass) and the packaged icon. A table that cannot be used is told on the game's screen
# (the terminal or the window goes with the program) until a key, and then ends the game with the
# error's status, as a start from a shell does at once.
# Usage: desktop_entries_test.sh SOURCE_DIRECTORY TERMINAL_PROGRAM [WINDOW_PROGRAM]
set -u
SOURCE=$(readlink -f "$1")
WINDOW_PROGRAM=${3:-}
[ -z "$WINDOW_PROGRAM" ] || WINDOW_PROGRAM=$(readlink -f "$WINDOW_PROGRAM")
if [ -n "$WINDOW_PROGRAM" ]; then
  for tool in Xvfb xdotool xprop convert; do
    command -v "$tool" >/dev/null 2>&1 && continue
    [ "${CI:-}" = true ] && { echo "FAIL: $tool is not installed, and CI runs every check"; exit 1; }
    echo "SKIP: $tool is not installed; the window edition's entry needs it"
    exit 77
  done
fi
source "$SOURCE/tests/e2e/common.sh" "$2"

# The value of KEY in the desktop entry FILE.
entry_value() { sed -n "s/^$2=//p" "$1"; }
# The entry's Exec line with its program replaced by the one at PATH.
exec_line() {
  local line
  line=$(entry_value "$1" Exec)
  echo "$2${line#"${line%% *}"}"
}
TERMINAL_ENTRY=$SOURCE/packaging/invalid.marzabelquintor.marzabelquintor.desktop
WINDOW_ENTRY=$SOURCE/packaging/invalid.marzabelquintor.marzabelquintor_sdl.desktop

# A Puntos.dat in / already there is left alone, and one made there is a failure.
root_before=$(stat -c '%i %Y %s' /Puntos.dat 2>/dev/null || echo none)
check_root_untouched() {
  [ "$(stat -c '%i %Y %s' /Puntos.dat 2>/dev/null || echo none)" = "$root_before" ] ||
    fail "the game touched /Puntos.dat, in the working folder"
}
# Checks that FILE is a new table of 288 bytes, in a folder of the user's alone.
check_table() {
  [ -f "$1" ] || fail "no table at $1"
  [ "$(stat -c %s "$1")" = 288 ] || fail "$1 is not 288 bytes"
  [ "$(stat -c %a "$(dirname "$1")")" = 700 ] || fail "$(dirname "$1") is not private to the user"
}

# The terminal edition, without and with XDG_DATA_HOME.
line=$(exec_line "$TERMINAL_ENTRY" "$BIN")
[ "$(entry_value "$TERMINAL_ENTRY" Terminal)" = true ] || fail "the terminal entry is not Terminal=true"
for xdg in "" "$WORK/datos"; do
  home=$WORK/home${xdg:+-xdg}
  table=${xdg:-$home/.local/share}/marzabelquintor/Puntos.dat
  e2e_start 80 50 game "$home"
  tmx send-keys -t game "cd / && clear; ${xdg:+XDG_DATA_HOME=$xdg }$line; echo \"EXIT=\$?\"" Enter
  wait_for "Marzabelquintor." 10
  wait_for "1 Jugador" 2
  check_table "$table"
  check_root_untouched
  tmx send-keys -t game C-c
  wait_for "EXIT=255" 5
  tmx kill-session -t game
  echo "terminal entry from /: title screen, ${table#"$WORK"/}"
done

# A table that cannot be used, started as the menu starts the game: the terminal closes with the
# program there, so the report is on the game's screen until a key, then the same line and status
# as from a shell.
home=$WORK/home-bad
table=$home/.local/share/marzabelquintor/Puntos.dat
e2e_start 80 50 game "$home"
while read -r kind status; do
  rm -rf "$table"
  mkdir -p "$(dirname "$table")"
  if [ "$kind" = directory ]; then mkdir "$table"; else : >"$table"; fi
  tmx send-keys -t game "cd / && clear; $line; echo \"EXIT=\$?\"" Enter
  wait_for "No se puede usar el archivo de puntuaciones:" 10
  wait_for "Pulse una tecla para terminar." 2
  screen_text | grep -qF "error de E/S $status" || fail "$kind table: the screen does not give error $status"
  sleep 0.5
  screen_text | grep -q "EXIT=" && fail "$kind table: the game ended before a key was pressed"
  tmx send-keys -t game x
  wait_for "EXIT=$status" 5
  tmx capture-pane -p -J -t game | grep -qF "marzabelquintor: error de E/S $status al " ||
    fail "$kind table: the report is not left on the terminal"
  echo "terminal entry, $kind table: the report on the screen until a key, then status $status"
done <<'CASES'
empty 5
directory 21
CASES
tmx kill-session -t game

if [ -n "$WINDOW_PROGRAM" ]; then
  [ "$(entry_value "$WINDOW_ENTRY" Terminal)" = false ] || fail "the window entry is not Terminal=false"
  class=$(entry_value "$WINDOW_ENTRY" StartupWMClass)
  [ -n "$class" ] || fail "the window entry names no StartupWMClass"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$WORK/display.txt" 2>"$WORK/xvfb.txt" &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; cleanup' EXIT
  for ((i = 0; i < 100; i++)); do [ -s "$WORK/display.txt" ] && break; sleep 0.1; done
  [ -s "$WORK/display.txt" ] || fail "Xvfb did not start: $(cat "$WORK/xvfb.txt")"
  export DISPLAY=:$(cat "$WORK/display.txt")
  home=$WORK/home-window
  mkdir -p "$home"
  line=$(exec_line "$WINDOW_ENTRY" "$WINDOW_PROGRAM")
  # Starts the entry's line from / as the menu would, its standard error into the file given;
  # the program in $game, its window (once it has come) in $window.
  start_window_entry() {
    # shellcheck disable=SC2086 # the Exec line is words, as the desktop splits it
    (cd / && exec env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" $line 2>"$1") &
    game=$!
    window=""
    for ((i = 0; i < 100; i++)); do
      window=$(xdotool search --class "^${class//./\\.}\$" 2>/dev/null | head -1)
      [ -n "$window" ] && break
      sleep 0.1
    done
    [ -n "$window" ] || { kill "$game"; fail "no window of class $class appeared"; }
  }
  start_window_entry /dev/stderr
  wm_class=$(xprop -id "$window" WM_CLASS)
  [ "$wm_class" = "WM_CLASS(STRING) = \"$class\", \"$class\"" ] ||
    { kill "$game"; fail "the window's class: $wm_class"; }
  # The icon, as ARGB numbers, against the packaged PNG.
  shown=$(xprop -id "$window" -notype 32c _NET_WM_ICON | sed 's/^_NET_WM_ICON = //')
  packaged=$(convert "$SOURCE/packaging/marzabelquintor.png" -depth 8 rgba:- | perl -e '
    local $/; my @b = unpack("C*", <STDIN>); my @p;
    for (my $i = 0; $i < @b; $i += 4) { push @p, ($b[$i+3] << 24) | ($b[$i] << 16) | ($b[$i+1] << 8) | $b[$i+2]; }
    print join(", ", 48, 48, @p);')
  [ "$shown" = "$packaged" ] || { kill "$game"; fail "the window's icon is not the packaged one: ${shown:0:80}"; }
  check_table "$home/.local/share/marzabelquintor/Puntos.dat"
  check_root_untouched
  kill "$game"
  wait "$game" 2>/dev/null
  echo "window entry from /: window of class $class with the packaged icon, .local/share/marzabelquintor/Puntos.dat"

  # An empty table: from the entry's line the window stays until a key, then the status is the
  # error's; from a shell, with --data-home alone, the program ends at once with it.
  : >"$home/.local/share/marzabelquintor/Puntos.dat"
  start_window_entry "$WORK/window-err.txt"
  sleep 0.5
  kill -0 "$game" 2>/dev/null || fail "the window edition ended before a key was pressed"
  timeout 10 xdotool key --window "$window" x 2>/dev/null
  for ((i = 0; i < 100; i++)); do kill -0 "$game" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$game" 2>/dev/null && { kill "$game"; fail "the window edition did not end after a key"; }
  wait "$game"
  status=$?
  [ "$status" = 5 ] || fail "the window edition ended with $status for an empty table, not 5"
  grep -qF "error de E/S 5 al leer" "$WORK/window-err.txt" ||
    fail "no report on standard error: $(cat "$WORK/window-err.txt")"
  echo "window entry, empty table: the window waits for a key, then status 5"
  (cd / && exec timeout -k 5 20 env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" \
    "$WINDOW_PROGRAM" --data-home 2>"$WORK/window-err.txt" </dev/null)
  status=$?
  [ "$status" = 5 ] || fail "from a shell the window edition ended with $status, not 5 at once"
  grep -qF "error de E/S 5 al leer" "$WORK/window-err.txt" ||
    fail "no report on standard error from a shell: $(cat "$WORK/window-err.txt")"
  echo "window edition from a shell, empty table: status 5 at once"
fi
echo "PASS"
