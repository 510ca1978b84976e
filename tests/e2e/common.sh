# Helpers for the end-to-end tests: the real program in a tmux pane of its own server.
# Usage from a test: source common.sh "$BINARY"; e2e_start 80 50; e2e_run; ...
set -u
BIN=$(readlink -f "$1")
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed; end-to-end tests need it"
  exit 77
fi
SOCKET="marza-e2e-$$-$RANDOM"
WORK=$(mktemp -d)
export TERM_FOR_GAME=${TERM_FOR_GAME:-screen-256color}
tmx() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() { tmx kill-server >/dev/null 2>&1 || true; rm -rf "$WORK"; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  tmx capture-pane -p -t game 2>/dev/null | sed 's/[[:space:]]*$//' | grep -v '^$' | head -60
  exit 1
}

# Starts a shell in a window of the given size, in a fresh working directory.
e2e_start() {
  local columns=$1 rows=$2
  tmx new-session -d -s game -x "$columns" -y "$rows" \
    "env -i PATH=/usr/bin:/bin HOME=$WORK TERM=$TERM_FOR_GAME LANG=${LANG_FOR_GAME:-C.UTF-8} PS1='$ ' bash --norc --noprofile -i"
  tmx set -g window-size manual
  tmx set -g status off
  tmx resize-window -t game -x "$columns" -y "$rows"
  tmx send-keys -t game "cd $WORK && stty sane" Enter
  sleep 0.3
}

# Runs the game in the pane; its exit status is printed after it ends.
e2e_run() {
  tmx send-keys -t game "clear; $BIN; echo \"EXIT=\$?\"" Enter
}

screen_text() { tmx capture-pane -p -t game; }
screen_colors() { tmx capture-pane -p -e -t game; }

# Waits until the screen shows the text (grep -F), up to the given seconds.
wait_for() {
  local text=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 10; i++)); do
    screen_text | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $text"
}

# The row (1-based) of the pane, as plain text.
screen_row() { screen_text | sed -n "${1}p"; }

# Checks that the terminal was given back: cooked mode with echo, cursor shown, main screen.
expect_terminal_restored() {
  [ "$(tmx display -p -t game '#{alternate_on}')" = "0" ] || fail "still on the alternate screen"
  [ "$(tmx display -p -t game '#{cursor_flag}')" = "1" ] || fail "the cursor is hidden"
  tmx send-keys -t game "stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo|isig|icrnl|opost)' | tr '\n' ' '; echo STTY" Enter
  wait_for "STTY" 5
  local modes
  modes=$(screen_text | grep -E '(icanon|echo) .*$' | tail -1)
  for mode in icanon echo isig icrnl opost; do
    echo "$modes" | grep -qE "(^| )$mode( |$)" || fail "terminal mode $mode is off after the game: $modes"
  done
}

# Waits until row ROW of the screen, captured with its colours, matches the extended regular
# expression (SGR codes appear as \x1b[..m).
wait_for_row_color() {
  local row=$1 pattern=$2 seconds=${3:-10} i
  for ((i = 0; i < seconds * 10; i++)); do
    screen_colors | sed -n "${row}p" | grep -qE -- "$pattern" && return 0
    sleep 0.1
  done
  echo "row $row reads: $(screen_colors | sed -n "${row}p" | cat -v)"
  fail "row $row never matched: $pattern"
}
ESC=$'\x1b'
# The SGR of PC yellow on blue, the menu highlight.
HIGHLIGHT="${ESC}\[93m${ESC}\[44m"

# Sends a signal to the game running in this test's pane, and to no other.
signal_game() {
  local signal=$1 shell
  shell=$(tmx display -p -t game '#{pane_pid}')
  pkill -"$signal" -P "$shell" -x marzabelquintor || fail "the game is not running in the pane"
}
