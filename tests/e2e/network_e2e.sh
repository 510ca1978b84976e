# A whole match between two programs on 127.0.0.1, each in its own tmux window at 80 x 50: the
# host waits with a code, the joiner first types a wrong code, then the right one; both place
# their fleets by hand at the same time, the host sinks the joiner's fleet, both see the result,
# only the host's Puntos.dat gets the win, and both decline another match. A program that knocks
# on the host's port in mid-match is heard and closed unanswered; after the rival's turn its last
# answer stays until the player presses a key.
source "$(dirname "$0")/common.sh" "$1"
host_and_join
# A wrong code typed without blanks: its last digit is another.
DIGITS=${CODE// /}
WRONG=${DIGITS:0:8}$(((${DIGITS:8:1} + 1) % 10))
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

play_whole_match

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
