# Two programs on 127.0.0.1, each in its own tmux window at 80 x 50: the joiner's program is
# killed while the host's player types a name. The host's screen says so at once and keeps
# saying it through the screens that follow (the A/M question, the placement by hand, which
# clear the screen); once the fleet is placed the match ends with the reason, nothing is
# recorded, and the title screen follows.
source "$(dirname "$0")/common.sh" "$1"
host_and_join
tmx send-keys -t rival "$CODE" Enter
wait_for "Meta su nombre jugador" 5
on game
wait_for "Meta su nombre jugador" 5

on rival
signal_game KILL
on game
wait_for "Aviso: El rival se ha desconectado." 5
screen_row 39 | grep -q "La partida acaba en cuanto termine lo que esta haciendo." ||
  fail "the notice does not say what comes next"
tmx send-keys -t game "Ana" Enter
wait_for "Automaticamente o Manualmente (A/M)?" 5
wait_for "Aviso: El rival se ha desconectado." 2
screen_row 38 | grep -q "Aviso: El rival se ha desconectado." || fail "the notice went with the name"
tmx send-keys -t game M
wait_for "Indique el barco a poner" 5
screen_row 38 | grep -q "Aviso: El rival se ha desconectado." || fail "the notice went at the board"
screen_row 50 | grep -q "Indique el barco a poner" || fail "the placement was cut short"

FLEET=("4 H A1" "3 H A6" "3 H C1" "2 H C5" "2 H C8" "2 H E1" "1 H E4" "1 V E6" "1 H E8" "1 H E10")
place() {
  local class orientation cell
  read -r class orientation cell <<<"$1"
  tmx send-keys -t game "$class" "$orientation" "$cell" Enter S
}
for ship in "${FLEET[@]:0:9}"; do place "$ship"; done
tmx send-keys -t game 1
wait_for "Lo va a poner en Horizontal o Vertical (H/V)?" 5
screen_row 38 | grep -q "Aviso: El rival se ha desconectado." || fail "the notice went with the ships"
tmx send-keys -t game H E10 Enter S
wait_for "Esta partida no se anota." 10
screen_text | grep -q "^ *\* *El rival se ha desconectado\." || fail "the box does not give the reason"
tmx send-keys -t game Space
wait_for "Marzabelquintor." 5
if od -An -c "$WORK/host/Puntos.dat" | tr -d ' \n' | grep -q "Ana"; then
  fail "the unfinished match was recorded"
fi
tmx send-keys -t game C-c
wait_for "EXIT=255" 5
expect_terminal_restored
echo "PASS"
