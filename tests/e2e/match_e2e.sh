# A whole two-player match played by keys from the menu to the play-again question, both fleets
# placed by hand; the winner's entry is then read back from Puntos.dat.
source "$(dirname "$0")/common.sh" "$1"
e2e_start 80 50
e2e_run
wait_for "Marzabelquintor." 10
tmx send-keys -t game Down Down Enter  # the menu takes one key every two seconds
wait_for "Meta su nombre jugador 1 (maximo 16 caracteres):" 10

# The same fleet for both players, placed by hand: class, orientation, first cell, confirmation.
FLEET=("4 H A1" "3 H A6" "3 H C1" "2 H C5" "2 H C8" "2 H E1" "1 H E4" "1 V E6" "1 H E8" "1 H E10")
SHIPS=(A1 A2 A3 A4 A6 A7 A8 C1 C2 C3 C5 C6 C8 C9 E1 E2 E4 E6 E8 E10)
WATER=(J1 J2 J3 J4 J5 J6 J7 J8 J9 J10 I1 I2 I3 I4 I5 I6 I7 I8)
place_fleet() {
  local ship class orientation cell
  for ship in "${FLEET[@]}"; do
    read -r class orientation cell <<<"$ship"
    tmx send-keys -t game "$class" "$orientation" "$cell" Enter S
  done
}
tmx send-keys -t game "Ana" Enter m
wait_for "Indique el barco a poner" 5
place_fleet
wait_for "Meta su nombre jugador 2 (maximo 16 caracteres):" 5
tmx send-keys -t game "Bea" Enter M
wait_for "Indique el barco a poner" 5
screen_row 40 | grep -q "Jugador 2" || fail "the player box does not name player 2 while she places"
place_fleet
wait_for "Meta las coordenadas (Ejemplo: A10):" 5
screen_row 40 | grep -q "Jugador 1" || fail "the player box does not name player 1 at the first turn"
screen_row 42 | grep -q "Ana" || fail "the player box does not show Ana"

# Player 1 fires at the ships, player 2 at water; every answer waits for a key.
fire() { tmx send-keys -t game "$1" Enter Space; }
for turn in 0 1 2 3 4 5 6; do
  for shot in 0 1 2; do
    index=$((turn * 3 + shot))
    [ "$index" -lt 20 ] && fire "${SHIPS[$index]}"
  done
  [ "$turn" = 6 ] && break
  wait_for "Jugador 1, por favor deje el turno a Jugador 2" 5
  screen_text | grep -qF "Jugador 2, pulse una tecla cuando este listo" || fail "hand-over text"
  tmx send-keys -t game Space
  wait_for "Meta las coordenadas" 5
  screen_row 40 | grep -q "Jugador 2" || fail "the player box does not name player 2 at her turn"
  screen_row 42 | grep -q "Bea" || fail "the player box does not show Bea"
  for shot in 0 1 2; do fire "${WATER[$((turn * 3 + shot))]}"; done
  wait_for "Jugador 2, por favor deje el turno a Jugador 1" 5
  tmx send-keys -t game Space
  wait_for "Meta las coordenadas" 5
done
# The twentieth hit sank the last ship at the second shot of the turn: no hand-over, the result.
wait_for "Jugador 1, has vencido a Jugador 2" 5
screen_text | grep -q "deje el turno" && fail "a hand-over followed the last sink"
tmx send-keys -t game Space
wait_for "Quieren jugar otra partida mas?" 5
[ "$(stat -c %s "$WORK/Puntos.dat")" = 288 ] || fail "Puntos.dat is not 288 bytes"
# Entry 1: length 3, "Ana", the old name's tail left as filler, then 20 shots.
first_entry=$(head -c 18 "$WORK/Puntos.dat" | od -An -tu1 -w18 | tr -s ' ' | sed 's/^ //')
[ "$first_entry" = "3 65 110 97 105 101 32 116 111 100 97 118 105 97 0 0 0 20" ] ||
  fail "the winner's entry reads: $first_entry"
tmx send-keys -t game n
wait_for "Marzabelquintor." 5
tmx send-keys -t game C-c
wait_for "EXIT=255" 5
expect_terminal_restored
echo "PASS"
