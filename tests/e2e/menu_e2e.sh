# Start, move the highlight, refuse and then confirm the exit: status 0, terminal restored, and
# the farewell on standard output (standard error goes to a file and stays empty).
source "$(dirname "$0")/common.sh" "$1"
e2e_start 80 50
e2e_run "2>errors.txt"
wait_for "Marzabelquintor." 10
[ "$(tmx display -p -t game '#{alternate_on}')" = "1" ] || fail "the game is not on the alternate screen"
tmx send-keys -t game Down
wait_for_row_color 17 "${HIGHLIGHT} 1 Jugador  " 6
tmx send-keys -t game Up
wait_for_row_color 30 "${HIGHLIGHT} Salir  " 6
screen_colors | sed -n 17p | grep -qE "${HIGHLIGHT} 1 Jugador" && fail "two items highlighted"
tmx send-keys -t game Enter
wait_for "Estas seguro de que quieres salir del programa?" 6
screen_text | grep -qF "*   Si   *                *   No   *" || fail "the dialog's boxes are missing"
tmx send-keys -t game x Enter n
wait_for "Marzabelquintor." 6
wait_for_row_color 30 "${HIGHLIGHT} Salir  " 2
tmx send-keys -t game Enter
wait_for "Estas seguro" 6
tmx send-keys -t game s
wait_for "EXIT=0" 6
screen_text | grep -qF "Gracias por jugar a Marzabelquintor. Que pase un buen dia ;)" ||
  fail "the farewell is not shown after the game"
[ -e "$WORK/errors.txt" ] && [ ! -s "$WORK/errors.txt" ] || fail "standard error got: $(cat "$WORK/errors.txt")"
expect_terminal_restored
[ -s "$WORK/Puntos.dat" ] || fail "Puntos.dat was not created"
[ "$(stat -c %s "$WORK/Puntos.dat")" = 288 ] || fail "Puntos.dat is not 288 bytes"
echo "PASS"
