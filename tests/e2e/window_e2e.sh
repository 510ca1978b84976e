# The window edition in a real X server: the title screen and the help page as the window shows
# them, pixel for pixel at every cell, against the screens the game draws on the scripted
# console; keys typed into the window; the scale; a resized window, full screen and back, a window
# smaller than the screen; Ctrl+C, closing the window, destroying it and cutting the link to the
# display; and the refusals (no display, a bad option).
# Usage: window_e2e.sh MARZABELQUINTOR_SDL WINDOW_REFERENCE CLOSE_WINDOW
set -u
BIN=$(readlink -f "$1")
REFERENCE=$(readlink -f "$2")
CLOSE=$(readlink -f "$3")
WORK=$(mktemp -d)
GAME_PID=""
XVFB_PID=""
WM_PID=""
cleanup() {
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
cd "$WORK" || exit 1
# How long anything awaited may take before it is taken as never coming: every wait below ends as
# soon as what it waits for is seen, so this is only the bound of a hang, long enough for a
# machine busy with other work.
PATIENCE=${MARZA_TEST_PATIENCE:-120}
# Under LeakSanitizer, what the display libraries keep for the life of the process is not ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0:suppressions=$(dirname "$(readlink -f "$0")")/window_lsan.supp"

# Waits for the game to end; its exit status in $status.
wait_game() {
  local i
  for ((i = 0; i < PATIENCE * 10; i++)); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$GAME_PID" 2>/dev/null && fail "the game did not end: $(cat game-err.txt 2>/dev/null)"
  wait "$GAME_PID"
  status=$?
  GAME_PID=""
}

# Runs the game with the rest of the arguments in the test's environment, without a display (a
# hang is status 124).
no_display() { timeout -k 5 "$PATIENCE" env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@"; }

echo "-- without a display"
# No display, a display that is not there, or a driver named that finds none: one line on
# stderr, nothing on stdout, status 1. SDL's own fallback to a driver that draws nowhere is
# refused.
for variables in "" "DISPLAY=:9999" "SDL_VIDEODRIVER=x11"; do
  # shellcheck disable=SC2086
  no_display $variables "$BIN" >out.txt 2>err.txt </dev/null
  status=$?
  [ "$status" = 1 ] || fail "status $status without a display"
  [ "$(wc -l <err.txt)" = 1 ] || fail "the message is not one line: $(cat err.txt)"
  grep -q "pantalla" err.txt || fail "the message does not name the display: $(cat err.txt)"
  [ ! -s out.txt ] || fail "something was written on stdout: $(head -c 80 out.txt | cat -v)"
  [ ! -e Puntos.dat ] || fail "the score file was made without a display"
done
# Asked for by name, the offscreen driver is used: the game gets as far as its score table, made
# once the window is open, and runs until it is ended.
(cd "$WORK" && exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen "$BIN" \
  2>offscreen-err.txt) &
GAME_PID=$!
for ((i = 0; i < PATIENCE * 10; i++)); do
  [ -e Puntos.dat ] && break
  kill -0 "$GAME_PID" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$GAME_PID" 2>/dev/null && [ -e Puntos.dat ] ||
  fail "the offscreen driver asked for by name was refused: $(cat offscreen-err.txt)"
rm -f Puntos.dat
kill -TERM "$GAME_PID"
wait_game
[ "$status" = 143 ] || fail "status $status after SIGTERM, not 143"
echo "-- the command line"
# The command line is answered without a display: --help lists --scale, a bad line is named in
# the complaint and the hint names this program.
no_display "$BIN" --help >out.txt 2>err.txt
status=$?
[ "$status" = 0 ] || fail "status $status for --help"
grep -q "^  --scale N " out.txt || fail "--help does not list --scale: $(cat out.txt)"
! grep -q -- "--no-resize\|--host" out.txt || fail "--help lists the terminal's options"
for arguments in "--scale 0" "--scale 17" "--scale x" "--scale" "--bogus" "--no-resize"; do
  # shellcheck disable=SC2086
  no_display "$BIN" $arguments >out.txt 2>err.txt
  status=$?
  [ "$status" = 64 ] || fail "status $status for '$arguments'"
  [ ! -s out.txt ] || fail "'$arguments' wrote on stdout"
  [ "$(wc -l <err.txt)" = 2 ] || fail "the complaint about '$arguments' is not two lines: $(cat err.txt)"
  grep -q "^marzabelquintor-sdl: .*${arguments%% *}" err.txt ||
    fail "'$arguments' is not named: $(cat err.txt)"
  [ "$(tail -1 err.txt)" = "Pruebe 'marzabelquintor-sdl --help'." ] || fail "'$arguments': no hint"
done

for tool in Xvfb xdotool convert compare perl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed; the window end-to-end test needs Xvfb, xdotool, ImageMagick and perl"
    exit 77
  fi
done

# An X server of its own, 1280 x 1024 and without a window manager: the window is scale 2. It
# must not reset when its last client goes (-noreset): a game started while it resets finds no
# display.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>display.txt 2>xvfb.txt &
XVFB_PID=$!
for ((i = 0; i < PATIENCE * 10; i++)); do [ -s display.txt ] && break; sleep 0.1; done
[ -s display.txt ] || fail "Xvfb did not start: $(cat xvfb.txt)"
export DISPLAY=":$(cat display.txt)"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

echo "-- X server on $DISPLAY"
# The screens to expect, from the scripted console.
mkdir title help
(cd title && timeout "$PATIENCE" "$REFERENCE" . 20000 >/dev/null) || fail "no title screens drawn"
(cd help && timeout "$PATIENCE" "$REFERENCE" . 20000 down down down down enter >/dev/null) ||
  fail "no help page drawn"

# The cells that differ between two images of 640 x 400 (at most ten), or nothing. Both are read
# as plain 8-bit RGB: a PPM's maximum value is whatever its writer chose (ImageMagick 7 writes 15
# for the PC's sixteen colours).
differing_cells() {
  convert "$1" -depth 8 rgb:cells-a.rgb && convert "$2" -depth 8 rgb:cells-b.rgb || return
  perl -e '
    sub load { local $/; open(my $f, "<:raw", $_[0]) or die; return scalar <$f>; }
    my ($a, $b) = (load($ARGV[0]), load($ARGV[1]));
    my %cells;
    for (my $i = 0; $i < 640 * 400; $i++) {
      next if substr($a, 3 * $i, 3) eq substr($b, 3 * $i, 3);
      my ($x, $y) = ($i % 640, int($i / 640));
      $cells{sprintf("(%d, %d)", int($x / 8) + 1, int($y / 8) + 1)} = 1;
    }
    my @list = sort keys %cells;
    print scalar(@list), " cells differ: @list[0 .. ($#list < 9 ? $#list : 9)]\n" if @list;
  ' cells-a.rgb cells-b.rgb
}

# Waits until the window's screenshot, its part CROP (WIDTHxHEIGHT+X+Y; empty: all of it)
# brought back to 640 x 400, equals one of the expected images in the directory while the rest
# of the window is black; on failure names the cells that differ from the nearest one. Each
# screenshot is compared as it comes, until one matches or PATIENCE runs out.
CROP=""
expect_screen() {
  local directory=$1 i expected best="" fewest=999999 count outside
  local until=$((SECONDS + PATIENCE))
  while ((SECONDS < until)); do
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended: $(cat game-err.txt)"
    timeout "$PATIENCE" import -window "$WINDOW" shot.png 2>/dev/null &&
      convert shot.png ${CROP:+-crop "$CROP" +repage} -sample "${SCALE_PERCENT}%" -depth 8 shot.ppm \
        2>/dev/null || { sleep 0.25; continue; }
    outside=0
    if [ -n "$CROP" ]; then
      # The image's place painted black: what is left must be black too.
      local size=${CROP%%+*} at=${CROP#*+}
      local x=${at%%+*} y=${at#*+} width=${size%%x*} height=${size#*x}
      outside=$(convert shot.png -fill black \
        -draw "rectangle $x,$y $((x + width - 1)),$((y + height - 1))" \
        -format "%[fx:maxima.r+maxima.g+maxima.b]" info: 2>/dev/null)
    fi
    for expected in "$directory"/*.ppm; do
      # The number of pixels that differ; ImageMagick 7 follows it with " (share)".
      count=$(compare -metric AE "$expected" shot.ppm null: 2>&1)
      count=${count%% *}
      [ "$count" = 0 ] && [ "$outside" = 0 ] && return 0
      if [ "${count%%[^0-9]*}" -lt "$fewest" ] 2>/dev/null; then
        fewest=${count%%[^0-9]*}
        best=$expected
      fi
    done
    sleep 0.25
  done
  cp shot.png /tmp/marza-window-e2e-shot.png
  echo "screenshot kept in /tmp/marza-window-e2e-shot.png; nearest expected screen: $best"
  [ -n "$best" ] && differing_cells "$best" shot.ppm
  fail "the window does not show the $directory screen"
}

# Starts the game with the given options and finds its window.
start_game() {
  "$BIN" "$@" 2>game-err.txt &
  GAME_PID=$!
  WINDOW=""
  for ((i = 0; i < PATIENCE * 10; i++)); do
    WINDOW=$(timeout "$PATIENCE" xdotool search --name '^Marzabelquintor$' 2>/dev/null | head -1)
    [ -n "$WINDOW" ] && break
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$WINDOW" ] || fail "no window titled Marzabelquintor: $(cat game-err.txt)"
}

# Alt+Enter as a keyboard types it, under a window manager: the pointer put in the window, the
# focus given to it, and the keys pressed through the X server (XTEST). Keys sent to the window
# alone (xdotool key --window) are synthetic: the server does not hold Alt down, and when a focus
# change that the last change of size brings arrives between Alt and Enter, SDL takes the
# server's word on the keyboard, and the window sees Enter without Alt.
alt_enter() {
  timeout "$PATIENCE" xdotool mousemove --window "$WINDOW" 100 100
  timeout "$PATIENCE" xdotool windowfocus --sync "$WINDOW" 2>/dev/null
  timeout "$PATIENCE" xdotool key alt+Return
}

# "yes" once a window manager that follows the desktop conventions has announced itself: the
# root names a window of the manager's, which names itself the same way and has a name.
wm_announced() {
  local check
  check=$(timeout "$PATIENCE" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null |
    sed -n 's/.*window id # //p')
  [ -n "$check" ] &&
    timeout "$PATIENCE" xprop -id "$check" _NET_SUPPORTING_WM_CHECK 2>/dev/null |
    grep -q "window id # $check\$" &&
    timeout "$PATIENCE" xprop -id "$check" _NET_WM_NAME 2>/dev/null | grep -q '= "' && echo yes
}

# "framed" once the window is inside a window manager's frame (its parent is not the root).
framed() {
  local root parent
  root=$(timeout "$PATIENCE" xwininfo -root | awk '/Window id:/ {print $4}')
  parent=$(timeout "$PATIENCE" xwininfo -children -id "$WINDOW" | awk '/Parent window id:/ {print $4}')
  [ -n "$parent" ] && [ "$parent" != "$root" ] && echo framed
}

window_size() { timeout "$PATIENCE" xdotool getwindowgeometry "$WINDOW" | sed -n 's/.*Geometry: //p'; }

# Waits for the command given after the first argument to print that argument.
becomes() {
  local expected=$1 i
  shift
  for ((i = 0; i < PATIENCE * 10; i++)); do
    [ "$("$@")" = "$expected" ] && return 0
    sleep 0.1
  done
  return 1
}

echo "-- the title screen and the help page at scale 2"
# The scale that fits 1280 x 1024: 2.
start_game
[ "$(window_size)" = "1280x800" ] || fail "the window is $(window_size), not 1280x800"
SCALE_PERCENT=50
expect_screen title
# The menu takes one key every two seconds: Ayuda is four down and Enter.
for key in Down Down Down Down Return; do timeout "$PATIENCE" xdotool key --window "$WINDOW" "$key"; done
expect_screen help
# Ctrl+C typed into the window ends the game as the keyboard break.
# (The key's release goes to a window that is gone by then: xdotool's complaint is dropped.)
timeout "$PATIENCE" xdotool key --window "$WINDOW" ctrl+c 2>/dev/null
wait_game
[ "$status" = 255 ] || fail "status $status after Ctrl+C, not 255: $(cat game-err.txt)"
[ "$(cat game-err.txt)" = "^C" ] || fail "stderr after Ctrl+C: $(cat game-err.txt)"
# xdotool may have died on the window gone before it let the keys go, and the X server would
# then hold Ctrl and C down: the next window, as it takes the focus, would be told they are
# pressed. Let them go.
timeout "$PATIENCE" xdotool keyup ctrl c 2>/dev/null

echo "-- --scale 1, resized, full screen, closed"
# A scale given on the command line.
start_game --scale 1
[ "$(window_size)" = "640x400" ] || fail "the window is $(window_size) with --scale 1"
SCALE_PERCENT=100
expect_screen title
# A resized window shows the screen at the largest whole scale that fits, centred on black:
# 1000 x 700 holds scale 1, at (180, 150).
timeout "$PATIENCE" xdotool windowsize "$WINDOW" 1000 700
CROP=640x400+180+150
expect_screen title
# Alt+Enter: full screen, where with no window manager the window covers the display itself,
# and the screen is at scale 2 in the middle of 1280 x 1024. Again: the window as it was.
timeout "$PATIENCE" xdotool key --window "$WINDOW" alt+Return
CROP=1280x800+0+112
SCALE_PERCENT=50
expect_screen title
[ "$(window_size)" = "1280x1024" ] || fail "the full-screen window is $(window_size)"
timeout "$PATIENCE" xdotool key --window "$WINDOW" alt+Return
CROP=640x400+180+150
SCALE_PERCENT=100
expect_screen title
[ "$(window_size)" = "1000x700" ] || fail "back from full screen the window is $(window_size)"
CROP=""
# Closing the window (what a window manager's close button asks) ends the game as Ctrl+C does,
# without the ^C.
timeout "$PATIENCE" "$CLOSE" Marzabelquintor || fail "no window to close"
wait_game
[ "$status" = 255 ] || fail "status $status after the window was closed, not 255: $(cat game-err.txt)"
[ ! -s game-err.txt ] || fail "stderr after the window was closed: $(cat game-err.txt)"

echo "-- the PC's shape, a scale too large"
# --aspect: the 4:3 picture at the scale that fits 1280 x 1024, 2, each image row enlarged twice
# and stretched to 2.4 screen rows. Sampled back to 640 x 400, the picture is the screen itself:
# the rows mixed where two image rows meet are never the ones sampled.
start_game --aspect
[ "$(window_size)" = "1280x960" ] || fail "the window is $(window_size) with --aspect"
SCALE_PERCENT="50x41.6667"
expect_screen title
kill -TERM "$GAME_PID"
wait_game
# A scale larger than the display is the largest that fits, said in one line.
start_game --scale 16
[ "$(window_size)" = "1280x800" ] || fail "the window is $(window_size) with --scale 16"
[ "$(cat game-err.txt)" = "marzabelquintor-sdl: --scale 16 no cabe en la pantalla; se usa 2" ] ||
  fail "stderr with --scale 16: $(cat game-err.txt)"
kill -TERM "$GAME_PID"
wait_game
SCALE_PERCENT=100

echo "-- smaller than the screen, taken down by another program"
# Without a window manager nothing keeps the window from being made smaller than the screen:
# the game goes on, showing the middle of it, until another program destroys the window
# (xdotool windowclose), which ends it as closing does.
start_game --scale 1
expect_screen title
timeout "$PATIENCE" xdotool windowsize "$WINDOW" 400 300
becomes 400x300 window_size || fail "the window was not made 400 x 300: $(window_size)"
kill -0 "$GAME_PID" 2>/dev/null || { wait_game; fail "status $status in a window smaller than the screen: $(cat game-err.txt)"; }
timeout "$PATIENCE" xdotool windowclose "$WINDOW"
wait_game
[ "$status" = 255 ] || fail "status $status after the window was destroyed, not 255: $(cat game-err.txt)"
[ ! -s game-err.txt ] || fail "stderr after the window was destroyed: $(cat game-err.txt)"
# The link to the display cut (what xkill does): the same.
start_game --scale 1
expect_screen title
timeout "$PATIENCE" xdotool windowkill "$WINDOW"
wait_game
[ "$status" = 255 ] || fail "status $status after the display link was cut, not 255: $(cat game-err.txt)"

echo "-- SIGTERM"
# SIGTERM ends it with 128 + 15.
start_game --scale 1
expect_screen title
kill -TERM "$GAME_PID"
wait_game
[ "$status" = 143 ] || fail "status $status after SIGTERM, not 143"

echo "-- a window manager's frame, on a screen 800 pixels high"
# A window manager (openbox) puts a title bar on top of the window: scale 2 would fill the 800
# rows and push the bottom ones, where the game asks and answers, under the screen's edge.
if command -v openbox >/dev/null 2>&1; then
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  : >display.txt
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>display.txt 2>xvfb.txt &
  XVFB_PID=$!
  for ((i = 0; i < PATIENCE * 10; i++)); do [ -s display.txt ] && break; sleep 0.1; done
  [ -s display.txt ] || fail "the second Xvfb did not start: $(cat xvfb.txt)"
  export DISPLAY=":$(cat display.txt)"
  openbox >openbox.txt 2>&1 &
  WM_PID=$!
  becomes yes wm_announced || fail "openbox did not start: $(cat openbox.txt)"
  start_game
  becomes 640x400 window_size || fail "under a window manager on 1280 x 800 the window is $(window_size)"
  # Full screen through the window manager, which may also end it on its own (wmctrl asks as its
  # key or menu would): the next Alt+Enter goes from what the window is.
  alt_enter
  becomes 1280x800 window_size || fail "Alt+Enter under a window manager: $(window_size)"
  if command -v wmctrl >/dev/null 2>&1; then
    timeout "$PATIENCE" wmctrl -r Marzabelquintor -b remove,fullscreen
    becomes 640x400 window_size || fail "the manager's end of full screen: $(window_size)"
    alt_enter
    becomes 1280x800 window_size || fail "Alt+Enter after the manager's end of full screen: $(window_size)"
  fi
  kill -TERM "$GAME_PID"
  wait_game
  [ "$status" = 143 ] || fail "status $status after SIGTERM under a window manager"
else
  echo "(skipped: openbox is not installed)"
fi

echo "-- a window manager without the desktop conventions (twm)"
# twm frames the window but says nothing of it, and takes a position asked for as its frame's:
# full screen must still put the picture's window at the display's corner, and coming back must
# put it where it was, round trip after round trip.
if command -v twm >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1; then
  # The manager before it gone first: twm cannot take a display that another one holds.
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
  twm >twm.txt 2>&1 &
  WM_PID=$!
  # twm announces nothing: the game's window is framed once it has taken over the display (a
  # window shown before that is framed as twm starts).
  start_game --scale 1
  becomes framed framed || fail "twm did not frame the window: $(cat twm.txt)"
  place() {
    timeout "$PATIENCE" xwininfo -id "$WINDOW" |
      awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
           /Width:/ {w = $2} /Height:/ {h = $2} END {print x "," y " " w "x" h}'
  }
  before=$(place)
  for round in 1 2; do
    alt_enter
    becomes "0,0 1280x800" place || fail "twm, full screen $round: $(place)"
    alt_enter
    becomes "$before" place || fail "twm, back from full screen $round: $(place), not $before"
  done
  kill -TERM "$GAME_PID"
  wait_game
  [ "$status" = 143 ] || fail "status $status after SIGTERM under twm"
else
  echo "(skipped: twm or xwininfo is not installed)"
fi
echo "PASS"
