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
cleanup() {
  tmx kill-server >/dev/null 2>&1 || true
  # The pane's shell may still write its history as the server goes: try again once.
  rm -rf "$WORK" 2>/dev/null || { sleep 0.3; rm -rf "$WORK" 2>/dev/null; } || true
}
trap cleanup EXIT

# Ends the test unless every program named (by name or path) is there: skipped where it may be,
# failed where CI is "true", which must run every test. WHAT says what needs them.
need_programs() {
  local what=$1 program
  shift
  for program in "$@"; do
    [ -n "$program" ] && command -v "$program" >/dev/null 2>&1 && continue
    [ "${CI:-}" = true ] && { echo "FAIL: $what"; exit 1; }
    echo "SKIP: $what"
    exit 77
  done
}

# Each wait below ends as soon as what it waits for is on the screen; the seconds a test gives are
# raised to PATIENCE, so that only a hang fails, never a machine busy with other work.
PATIENCE=${MARZA_TEST_PATIENCE:-120}
patience() { echo $(($1 > PATIENCE ? $1 : PATIENCE)); }

# The tmux session the helpers look at and type into; a test of two programs switches it.
PANE=game

fail() {
  echo "FAIL: $*"
  local session
  for session in $(tmx list-sessions -F '#S' 2>/dev/null); do
    echo "---- screen of $session ----"
    tmx capture-pane -p -t "$session" 2>/dev/null | sed 's/[[:space:]]*$//' | grep -v '^$' | head -60
  done
  exit 1
}

# Starts a shell in a window of the given size, in a fresh working directory: the session
# "game" in $WORK, or the session and directory given.
e2e_start() {
  local columns=$1 rows=$2 session=${3:-game} dir=${4:-$WORK}
  mkdir -p "$dir"
  # tmux 3.3a dies making a second session while the window size is manual: auto for a moment.
  if tmx has-session 2>/dev/null; then tmx set -g window-size latest; fi
  # exec: the pane's process is the shell itself, whatever shell tmux starts the command with
  # (dash, a user's /bin/sh, would otherwise stay as its parent).
  tmx new-session -d -s "$session" -x "$columns" -y "$rows" \
    "exec env -i PATH=/usr/bin:/bin HOME=$dir HISTFILE=/dev/null TERM=$TERM_FOR_GAME LANG=${LANG_FOR_GAME:-C.UTF-8} PS1='$ ' bash --norc --noprofile -i"
  tmx set -g window-size manual
  tmx set -g status off
  tmx resize-window -t "$session" -x "$columns" -y "$rows"
  tmx send-keys -t "$session" "cd $dir && stty sane" Enter
  sleep 0.3
}

# Runs the game in the pane with the arguments and redirections given (if any); its exit status
# is printed after it ends.
e2e_run() {
  tmx send-keys -t "$PANE" "clear; $BIN $*; echo \"EXIT=\$?\"" Enter
}

screen_text() { tmx capture-pane -p -t "$PANE"; }
screen_colors() { tmx capture-pane -p -e -t "$PANE"; }

# Waits until the screen shows the text (grep -F), up to the given seconds.
wait_for() {
  local text=$1 seconds i
  seconds=$(patience "${2:-10}")
  for ((i = 0; i < seconds * 10; i++)); do
    screen_text | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $text"
}

# Runs COMMAND until the number it prints reaches LEAST, up to the patience; prints the last one.
# For counts that grow as a slow reader catches up.
count_until() {
  local least=$1 count=0 i
  shift
  for ((i = 0; i < PATIENCE * 10; i++)); do
    count=$("$@")
    [ "$count" -ge "$least" ] && break
    sleep 0.1
  done
  echo "$count"
}

# The row (1-based) of the pane, as plain text.
screen_row() { screen_text | sed -n "${1}p"; }

# Checks that the terminal was given back: cooked mode with echo, cursor shown, main screen.
expect_terminal_restored() {
  [ "$(tmx display -p -t "$PANE" '#{alternate_on}')" = "0" ] || fail "still on the alternate screen"
  [ "$(tmx display -p -t "$PANE" '#{cursor_flag}')" = "1" ] || fail "the cursor is hidden"
  tmx send-keys -t "$PANE" "stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo|isig|icrnl|opost)' | tr '\n' ' '; echo ST''TY" Enter
  wait_for "STTY" 5  # the command line shows ST''TY: only the answer has the marker whole
  local modes
  modes=$(screen_text | grep -E '(icanon|echo) .*$' | tail -1)
  for mode in icanon echo isig icrnl opost; do
    echo "$modes" | grep -qE "(^| )$mode( |$)" || fail "terminal mode $mode is off after the game: $modes"
  done
}

# Waits until row ROW of the screen, captured with its colours, matches the extended regular
# expression (SGR codes appear as \x1b[..m).
wait_for_row_color() {
  local row=$1 pattern=$2 seconds i
  seconds=$(patience "${3:-10}")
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
  shell=$(tmx display -p -t "$PANE" '#{pane_pid}')
  pkill -"$signal" -P "$shell" -x marzabelquintor || fail "the game is not running in the pane"
}

# Prints each cell named by a "COLUMN,ROW" argument (1-based, pane coordinates) as tmux holds it,
# one line each: "COLUMN,ROW [glyph] fg=F bg=B bold=0|1 rev=0|1". Colours are ANSI numbers 0-15
# (8-15 the bright ones) or "def" for the terminal's default; a glyph drawn from the terminal's
# line-drawing set reads "acs:<letter>". All cells come from one capture. capture-pane carries
# the SGR state from one row to the next, so the whole pane is read from its top.
screen_cells() {
  tmx capture-pane -p -e -N -t "$PANE" | perl -CS -e '
    my %want = map { $_ => 1 } @ARGV;
    my %shown;
    my ($fg, $bg, $bold, $rev, $acs) = ("def", "def", 0, 0, 0);
    sub colour { my ($n, $base) = @_; return $n >= 90 ? $n - 90 + 8 : $n - $base; }
    sub sgr {
      my @codes = map { $_ eq "" ? 0 : $_ } split(/;/, $_[0], -1);
      @codes = (0) unless @codes;
      while (@codes) {
        my $c = shift @codes;
        if ($c == 0) { ($fg, $bg, $bold, $rev) = ("def", "def", 0, 0); }
        elsif ($c == 1) { $bold = 1; }
        elsif ($c == 22) { $bold = 0; }
        elsif ($c == 7) { $rev = 1; }
        elsif ($c == 27) { $rev = 0; }
        elsif (($c >= 30 && $c <= 37) || ($c >= 90 && $c <= 97)) { $fg = colour($c, 30); }
        elsif (($c >= 40 && $c <= 47) || ($c >= 100 && $c <= 107)) { $bg = colour($c - 10, 30); }
        elsif ($c == 39) { $fg = "def"; }
        elsif ($c == 49) { $bg = "def"; }
        elsif ($c == 38 || $c == 48) {
          my $kind = shift @codes // 0;
          my $value = $kind == 5 ? (shift @codes // 0) : "rgb";
          splice(@codes, 0, 3) if $kind == 2;
          if ($c == 38) { $fg = $value; } else { $bg = $value; }
        }
      }
    }
    my @args = @ARGV;
    @ARGV = ();
    my $row = 0;
    while (my $line = <STDIN>) {
      chomp $line;
      $row++;
      my $column = 0;
      while (length $line) {
        if ($line =~ s/^\e\[([0-9;]*)m//) { sgr($1); next; }
        if ($line =~ s/^(?:\x0e|\e\(0)//) { $acs = 1; next; }
        if ($line =~ s/^(?:\x0f|\e\(B)//) { $acs = 0; next; }
        $line =~ s/^(.)//s;
        my $glyph = $acs ? "acs:$1" : $1;
        $column++;
        $shown{"$column,$row"} = "[$glyph] fg=$fg bg=$bg bold=$bold rev=$rev"
          if $want{"$column,$row"};
      }
    }
    print "$_ ", $shown{$_} // "[ ] beyond the end of the row", "\n" for @args;
  ' "$@"
}

# Waits until every cell of the table on standard input reads as expected: one line per cell,
# "COLUMN,ROW PATTERN", the pattern an extended regular expression for what screen_cells prints
# after the coordinates. Lines that are empty or begin with # are skipped.
expect_cells() {
  local seconds table cells=() patterns=() coordinates pattern i j shown mismatch
  seconds=$(patience "${1:-10}")
  table=$(cat)
  while read -r coordinates pattern; do
    [ -z "$coordinates" ] || [ "${coordinates:0:1}" = "#" ] && continue
    cells+=("$coordinates")
    patterns+=("$pattern")
  done <<<"$table"
  for ((i = 0; i < seconds * 10; i++)); do
    mapfile -t shown < <(screen_cells "${cells[@]}")
    mismatch=""
    for j in "${!cells[@]}"; do
      echo "${shown[j]#* }" | grep -qE -- "^(${patterns[j]})\$" ||
        mismatch+="  cell ${cells[j]} reads: ${shown[j]#* }"$'\n'"    expected: ${patterns[j]}"$'\n'
    done
    [ -z "$mismatch" ] && return 0
    sleep 0.1
  done
  printf '%s' "$mismatch"
  fail "cells differ from the expected ones (TERM=$TERM_FOR_GAME LANG=${LANG_FOR_GAME:-C.UTF-8})"
}

# A TCP port on which nothing listens on the loopback address now, drawn at random so that tests
# run side by side do not meet. It is drawn below the range the system takes the local ports of
# outgoing connections from: a port in that range may be any program's connection, which no probe
# sees and which keeps a host from listening there ("otro programa ya lo esta usando").
free_port() {
  local port i low=32768
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null
  [ "$low" -gt 21000 ] 2>/dev/null || low=32768
  for ((i = 0; i < 100; i++)); do
    port=$((20000 + RANDOM % (low - 20000)))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
  done
  fail "no free port found"
}

# Waits until something on the loopback address takes connections on port $1; true then, false
# when it has not within the patience.
wait_for_port() {
  local i
  for ((i = 0; i < PATIENCE * 10; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# Two programs on 127.0.0.1, each in a window of its own at 80 x 50: the host's (session "game",
# in $WORK/host) waits on $PORT with the match code, left in $CODE; the joiner's (session
# "rival", in $WORK/joiner) asks for the code, joining $PORT unless another port is given (a
# proxy's); $HOST_PORT, when set, is the port to host on. With $BROKER_PORT set, both go through
# the broker on that port instead, the joiner through the port given if any. Called again, it starts both programs anew in the same windows, once the programs
# before have ended. `on SESSION` chooses the window the helpers use.
on() { PANE=$1; }
# Both programs end with Ctrl+C.
end_both() {
  local session
  for session in game rival; do
    tmx send-keys -t $session C-c
    on $session
    wait_for "EXIT=255" 5
  done
}
host_and_join() {
  PORT=${HOST_PORT:-$(free_port)}
  tmx has-session -t game 2>/dev/null || e2e_start 80 50 game "$WORK/host"
  tmx has-session -t rival 2>/dev/null || e2e_start 80 50 rival "$WORK/joiner"
  on game
  if [ -n "${BROKER_PORT:-}" ]; then
    e2e_run --host --relay "127.0.0.1:$BROKER_PORT"
    wait_for "Esperando a un rival a traves de 127.0.0.1:$BROKER_PORT." 10
  else
    e2e_run --host "$PORT"
    wait_for "Esperando a un rival en el puerto $PORT." 10
  fi
  # The code as shown, in groups: the joiner types it so, blanks and all.
  CODE=$(screen_text | grep -o 'Codigo de la partida: [0-9]\{3\} [0-9]\{3\} [0-9]\{3\}' | sed 's/.*: //')
  [ -n "$CODE" ] || fail "no match code on the host's screen"
  on rival
  if [ -n "${BROKER_PORT:-}" ]; then
    e2e_run --join --relay "127.0.0.1:${1:-$BROKER_PORT}"
  else
    e2e_run --join "127.0.0.1:${1:-$PORT}"
  fi
  wait_for "Meta el codigo de la partida" 10
  # Both programs have read (or made) their Puntos.dat by now: what a match leaves is what changed.
  cp "$WORK/host/Puntos.dat" "$WORK/host-scores.before" || fail "the host made no Puntos.dat"
  cp "$WORK/joiner/Puntos.dat" "$WORK/joiner-scores.before" || fail "the joiner made no Puntos.dat"
}

# Fails when the match recorded anything in either program's Puntos.dat.
expect_nothing_recorded() {
  cmp -s "$WORK/host/Puntos.dat" "$WORK/host-scores.before" || fail "the host's Puntos.dat changed"
  cmp -s "$WORK/joiner/Puntos.dat" "$WORK/joiner-scores.before" ||
    fail "the joiner's Puntos.dat changed"
}

# Waits up to SECONDS (5 unless told) for the host's box that the match is over and not
# recorded, one of its lines REASON (an extended regular expression); a key goes to the title
# screen, nothing is recorded, and the host's program is left.
expect_host_box() {
  local reason=$1 seconds=${2:-5}
  on game
  wait_for "Esta partida no se anota. Pulse una tecla para volver al menu." "$seconds"
  screen_text | grep -qE "^ *\* *$reason *\*" || fail "the box does not say: $reason"
  tmx send-keys -t game Space
  wait_for "Marzabelquintor." 5
  expect_nothing_recorded
  tmx send-keys -t game C-c
  wait_for "EXIT=255" 5
}

# Joins the two programs with the right code and has both place their fleets automatically, the
# host's player named Ana and the joiner's Bea; ends with the host at its first shot.
join_and_place() {
  tmx send-keys -t rival "$CODE" Enter
  for session in game rival; do on $session; wait_for "Meta su nombre jugador" 10; done
  tmx send-keys -t game "Ana" Enter A
  tmx send-keys -t rival "Bea" Enter A
  on game
  wait_for "Meta las coordenadas (Ejemplo: A10):" 10
  on rival
  wait_for "Turno de Jugador 1 (Ana): esperando su disparo 1 de 3..." 5
}

# Waits until row ROW of session SESSION matches the extended regular expression, up to the
# seconds given (5 unless told).
wait_for_row() {
  local session=$1 row=$2 pattern=$3 seconds i
  seconds=$(patience "${4:-5}")
  for ((i = 0; i < seconds * 10; i++)); do
    tmx capture-pane -p -t "$session" | sed -n "${row}p" | grep -qE -- "$pattern" && return 0
    sleep 0.1
  done
  fail "row $row of $session never matched: $pattern"
}

# The answer to a shot on row 50, as the shooter sees it.
SHOT_ANSWER='^(Agua\.\.\.|Tocado!!!|.* hundid[oa]!!! Quedan [0-9]+ Barcos\.\.\.)'

# Waits until SHOOTER's screen gives the answer to its shot at CELL, up to the seconds given (5
# unless told): row 49 still holds the question with CELL typed after it, the cursor has left it
# for row 50, and row 50 reads as an answer. Until the game has taken the key that dismissed the
# shot before, row 50 still shows that shot's answer: a key sent on it would reach the game while
# the rival answers, and be dropped with the others typed then; the answer read would be the old
# one. Cursor and rows come from one command of tmux, so from the same moment.
wait_for_answer() {
  local shooter=$1 cell=$2 seconds i shown
  seconds=$(patience "${3:-5}")
  for ((i = 0; i < seconds * 10; i++)); do
    mapfile -t shown < <(tmx display -p -t "$shooter" '#{cursor_y}' \; capture-pane -p -t "$shooter")
    [ "${shown[0]}" = 49 ] &&
      [[ ${shown[49]} =~ ^Meta\ las\ coordenadas\ \(Ejemplo:\ A10\):\ $cell\ *$ ]] &&
      [[ ${shown[50]} =~ $SHOT_ANSWER ]] && return 0
    sleep 0.1
  done
  fail "$shooter never showed the answer to its shot at $cell"
}

# One shot from SHOOTER's prompt: typed, its answer waited for on the shooter's row 50 and
# dismissed with a key.
shoot() {
  local shooter=$1 cell=$2
  wait_for_row "$shooter" 49 "^Meta las coordenadas \(Ejemplo: A10\): *$"
  tmx send-keys -t "$shooter" "$cell" Enter
  wait_for_row "$shooter" 50 "$SHOT_ANSWER"
  tmx send-keys -t "$shooter" Space
}

# The players' names in a whole match: the host's and the joiner's.
NAME1=${NAME1:-Ana}
NAME2=${NAME2:-Bea}
# Counts the name in the Puntos.dat given, as od spells it (its length in octal, then it).
name_in_scores() { od -An -c "$1" | tr -d ' \n' | grep -q "$2"; }

# One shot: the shooter types it, the target's screen shows where it fell (unless it sank the
# last ship, when the result takes the screen), the shooter's screen shows the answer, and a key
# dismisses it. After the last shot of a turn the target's answer stays on row 50 and row 49
# waits for a key: pressed, the target's own turn begins.
fire() {
  local shooter=$1 target=$2 cell=$3 last=$4 final=${5:-0}
  tmx send-keys -t "$shooter" "$cell" Enter
  if [ "$final" = 0 ]; then
    on "$target"
    wait_for "($cell)" 5
  fi
  on "$shooter"
  wait_for_answer "$shooter" "$cell"
  tmx send-keys -t "$shooter" Space
  if [ "$last" = 1 ] && [ "$final" = 0 ]; then
    local name="Jugador 1 \\($NAME1\\)"
    [ "$shooter" = rival ] && name="Jugador 2 \\($NAME2\\)"
    wait_for_row "$target" 49 "^Fin del turno de $name\. Pulse una tecla\."
    wait_for_row "$target" 50 "\($cell\) *\$"
    sleep 0.3
    wait_for_row "$target" 50 "\($cell\) *\$"  # the answer is not taken away unasked
    tmx send-keys -t "$target" Space
  fi
}
# A whole match from the name prompts on: the same fleet on both sides, placed by hand by both
# players at once, one ship each in turn; the host, $NAME1, sinks the joiner's fleet in 20 shots
# while $NAME2 shoots water, both see the result and are asked for another match; only the
# host's Puntos.dat has the win.
play_whole_match() {
  FLEET=("4 H A1" "3 H A6" "3 H C1" "2 H C5" "2 H C8" "2 H E1" "1 H E4" "1 V E6" "1 H E8" "1 H E10")
  SHIPS=(A1 A2 A3 A4 A6 A7 A8 C1 C2 C3 C5 C6 C8 C9 E1 E2 E4 E6 E8 E10)
  WATER=(J1 J2 J3 J4 J5 J6 J7 J8 J9 J10 I1 I2 I3 I4 I5 I6 I7 I8)
  tmx send-keys -t game "$NAME1" Enter m
  tmx send-keys -t rival "$NAME2" Enter M
  for session in game rival; do on $session; wait_for "Indique el barco a poner" 5; done
  on game
  screen_row 40 | grep -q "Jugador 1" || fail "the host's box does not name player 1"
  on rival
  screen_row 40 | grep -q "Jugador 2" || fail "the joiner's box does not name player 2"
  for ship in "${FLEET[@]}"; do
    read -r class orientation cell <<<"$ship"
    for session in game rival; do tmx send-keys -t $session "$class" "$orientation" "$cell" Enter S; done
  done
  on game
  wait_for "Meta las coordenadas (Ejemplo: A10):" 10
  on rival
  wait_for "Turno de Jugador 1 ($NAME1): esperando su disparo 1 de 3..." 5

  for turn in 0 1 2 3 4 5 6; do
    for shot in 0 1 2; do
      index=$((turn * 3 + shot))
      [ "$index" -lt 20 ] && fire game rival "${SHIPS[$index]}" $((shot == 2)) $((index == 19))
    done
    [ "$turn" = 6 ] && break
    on rival
    wait_for "Meta las coordenadas (Ejemplo: A10):" 5
    screen_row 42 | grep -q "$NAME2" || fail "the joiner's box does not show $NAME2"
    on game
    wait_for "Turno de Jugador 2 ($NAME2)" 5
    for shot in 0 1 2; do fire rival game "${WATER[$((turn * 3 + shot))]}" $((shot == 2)); done
    on game
    wait_for "Meta las coordenadas (Ejemplo: A10):" 5
  done

  # The twentieth hit sank the last ship: both screens give the result, host as player 1.
  for session in game rival; do
    on $session
    wait_for "Jugador 1, has vencido a Jugador 2" 10
    tmx send-keys -t $session Space
    wait_for "Quieren jugar otra partida mas?" 5
  done
  name_in_scores "$WORK/host/Puntos.dat" "$(printf '%03o' ${#NAME1})$NAME1" ||
    fail "the host's Puntos.dat lacks $NAME1's win"
  first_entry=$(head -c 18 "$WORK/host/Puntos.dat" | od -An -tu1 -w18 | tr -s ' ' | sed 's/^ //')
  [ "${first_entry##* }" = 20 ] || fail "the host's win is not 20 shots: $first_entry"
  if name_in_scores "$WORK/joiner/Puntos.dat" "$NAME2"; then fail "the joiner's loss was recorded"; fi
}
