# Every way out of the game gives the terminal back: the keyboard break, the signals that end
# it, a failed operation on Puntos.dat and a crash. (The confirmed exit is the menu's test.)
source "$(dirname "$0")/common.sh" "$1"
e2e_start 80 50
printf '%-34s %-7s %s\n' "way out" "status" "terminal afterwards"

# Runs the game, ends it with the given action, and checks the status and the terminal.
check_exit() {
  local label=$1 action=$2 status=$3
  tmx send-keys -t game "clear" Enter
  e2e_run
  wait_for "Marzabelquintor." 10
  $action
  wait_for "EXIT=$status" 5
  expect_terminal_restored
  printf '%-34s %-7s %s\n' "$label" "$status" "cooked, echo, cursor shown, main screen"
}
ctrl_c() { tmx send-keys -t game C-c; }
check_exit "Ctrl+C (keyboard break)" ctrl_c 255
screen_text | grep -qxF "^C" || fail "no ^C line after the break"
for signal in TERM HUP SEGV ABRT QUIT; do
  send() { signal_game "$signal"; }
  status=$((128 + $(kill -l "$signal")))
  check_exit "SIG$signal" send "$status"
done

# A directory where the score file should be: the start-up open fails, the game's screen says
# so until a key is pressed, and the game ends with the report.
rm -f "$WORK/Puntos.dat"
mkdir "$WORK/Puntos.dat"
tmx send-keys -t game "clear" Enter
e2e_run
wait_for "No se puede usar el archivo de puntuaciones:" 5
wait_for 'error de E/S 21 al abrir "Puntos.dat": Is a directory' 1
wait_for "Pulse una tecla para terminar." 1
sleep 0.5
screen_text | grep -q "EXIT=" && fail "the game ended before a key was pressed"
tmx send-keys -t game x
wait_for "EXIT=21" 5
screen_text | grep -qF 'marzabelquintor: error de E/S 21 al abrir "Puntos.dat"' ||
  fail "the report is not left on the terminal"
expect_terminal_restored
printf '%-34s %-7s %s\n' "Puntos.dat is a directory" 21 "cooked, echo, cursor shown, main screen"
echo "PASS"
