# A whole match between two programs on 127.0.0.1, each in its own tmux window at 80 x 50: the
# host waits with a code, the joiner first types a wrong code, then the right one; both place
# their fleets by hand at the same time, the host sinks the joiner's fleet, both see the result,
# only the host's Puntos.dat gets the win, and both decline another match. A program that knocks
# on the host's port in mid-match is heard and closed unanswered; after the rival's turn its last
# answer stays until the player presses a key.
source "$(dirname "$0")/common.sh" "$1"
host_and_join
WRONG=$(printf '%06d' $(((10#$CODE + 1) % 1000000)))
tmx send-keys -t rival "$WRONG" Enter
wait_for "Codigo equivocado" 5
on game
wait_for "Codigos equivocados: 1." 5
screen_text | grep -qF "Codigo de la partida: $CODE" || fail "the host changed its code after one wrong one"
on rival
tmx send-keys -t rival Space
wait_for "Meta el codigo de la partida" 5
tmx send-keys -t rival "$CODE" Enter
wait_for "Meta su nombre jugador (maximo 16 caracteres):" 5
on game
wait_for "Meta su nombre jugador (maximo 16 caracteres):" 5

# A second program that knocks on the port while the match runs, even with the right code, is
# taken and closed without an answer: the port stays open for a resume alone.
exec 3<>"/dev/tcp/127.0.0.1/$PORT" || fail "the host's port refused a connection in mid-match"
printf 'HELLO 2 %s\n' "$CODE" >&3
status=0
IFS= read -r -t 5 answer <&3 || status=$?
[ "$status" -le 128 ] || fail "a second connection was kept open unanswered"
[ "$status" = 1 ] && [ -z "$answer" ] || fail "a second connection was answered: $answer"
exec 3<&-

# The same fleet on both sides, placed by hand by both players at once, one ship each in turn.
FLEET=("4 H A1" "3 H A6" "3 H C1" "2 H C5" "2 H C8" "2 H E1" "1 H E4" "1 V E6" "1 H E8" "1 H E10")
SHIPS=(A1 A2 A3 A4 A6 A7 A8 C1 C2 C3 C5 C6 C8 C9 E1 E2 E4 E6 E8 E10)
WATER=(J1 J2 J3 J4 J5 J6 J7 J8 J9 J10 I1 I2 I3 I4 I5 I6 I7 I8)
tmx send-keys -t game "Ana" Enter m
tmx send-keys -t rival "Bea" Enter M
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
wait_for "Turno de Jugador 1 (Ana): esperando su disparo 1 de 3..." 5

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
  wait_for_row "$shooter" 50 "$SHOT_ANSWER"
  tmx send-keys -t "$shooter" Space
  if [ "$last" = 1 ] && [ "$final" = 0 ]; then
    local name="Jugador 1 \\(Ana\\)"
    [ "$shooter" = rival ] && name="Jugador 2 \\(Bea\\)"
    wait_for_row "$target" 49 "^Fin del turno de $name\. Pulse una tecla\."
    wait_for_row "$target" 50 "\($cell\) *\$"
    sleep 0.3
    wait_for_row "$target" 50 "\($cell\) *\$"  # the answer is not taken away unasked
    tmx send-keys -t "$target" Space
  fi
}
for turn in 0 1 2 3 4 5 6; do
  for shot in 0 1 2; do
    index=$((turn * 3 + shot))
    [ "$index" -lt 20 ] && fire game rival "${SHIPS[$index]}" $((shot == 2)) $((index == 19))
  done
  [ "$turn" = 6 ] && break
  on rival
  wait_for "Meta las coordenadas (Ejemplo: A10):" 5
  screen_row 42 | grep -q "Bea" || fail "the joiner's box does not show Bea"
  on game
  wait_for "Turno de Jugador 2 (Bea)" 5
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
name_in_scores() { od -An -c "$1" | tr -d ' \n' | grep -q "$2"; }
name_in_scores "$WORK/host/Puntos.dat" "003Ana" || fail "the host's Puntos.dat lacks Ana's win"
first_entry=$(head -c 18 "$WORK/host/Puntos.dat" | od -An -tu1 -w18 | tr -s ' ' | sed 's/^ //')
[ "${first_entry##* }" = 20 ] || fail "the host's win is not 20 shots: $first_entry"
if name_in_scores "$WORK/joiner/Puntos.dat" "Bea"; then fail "the joiner's loss was recorded"; fi

# The host wants another match, the joiner does not: the host is told so, and the joiner's
# leaving after its no is no notice of a rival gone.
tmx send-keys -t game s
on game
wait_for "Esperando la respuesta del rival..." 5
tmx send-keys -t rival n
wait_for "El rival no quiere jugar otra partida." 5
sleep 0.5
if screen_text | grep -q "Aviso"; then fail "the rival that said no was taken for one gone"; fi
tmx send-keys -t game Space
for session in game rival; do
  on $session
  wait_for "Marzabelquintor." 10
  tmx send-keys -t $session C-c
  wait_for "EXIT=255" 5
  expect_terminal_restored
done
echo "PASS"
