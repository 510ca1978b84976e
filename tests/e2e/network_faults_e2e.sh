# Two programs on 127.0.0.1, each in its own tmux window at 80 x 50, the joiner's program killed
# (its system closes the link in order): while the host's player types a name, and while the
# host's player is at the shot prompt. Each time the host's screen gives the box at once, with
# nothing more to type into a match that is over; a key goes to the title screen and nothing is
# recorded. Between the two, keys typed on the joiner's screen while the host shoots are dropped.
source "$(dirname "$0")/common.sh" "$1"

# Kills the joiner's program; the host's box must come within seconds and say why, a key goes to
# the title screen, and the host's program is left.
kill_joiner_and_expect_box() {
  on rival
  signal_game KILL
  expect_host_box "El rival se ha desconectado\."
}

# The host's player has half typed a name when the rival's program dies.
host_and_join
tmx send-keys -t rival "$CODE" Enter
wait_for "Meta su nombre jugador" 5
on game
wait_for "Meta su nombre jugador" 5
tmx send-keys -t game "An"
kill_joiner_and_expect_box

# A new match: the joiner's player types a cell while the host shoots; those keys are no answer
# to the joiner's own prompt, which starts empty.
host_and_join
join_and_place
tmx send-keys -t rival C5
sleep 0.5
for cell in A1 B1 C1; do shoot game "$cell"; done
wait_for_row rival 49 "^Fin del turno de Jugador 1 \(Ana\)\. Pulse una tecla\."
tmx send-keys -t rival Space
wait_for_row rival 49 "^Meta las coordenadas \(Ejemplo: A10\): *$"
sleep 0.5
wait_for_row rival 49 "^Meta las coordenadas \(Ejemplo: A10\): *$"
for cell in J10 I10 H10; do shoot rival "$cell"; done

# The host's player is at the shot prompt when the rival's program dies: the box comes within
# seconds, no shot typed.
wait_for_row game 49 "^Fin del turno de Jugador 2 \(Bea\)\. Pulse una tecla\."
tmx send-keys -t game Space
wait_for_row game 49 "^Meta las coordenadas \(Ejemplo: A10\): *$"
kill_joiner_and_expect_box
expect_terminal_restored
echo "PASS"
