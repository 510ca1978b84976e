# A window smaller than 80 x 50 shows a notice with both sizes; widening it brings the title
# screen back, fully drawn.
source "$(dirname "$0")/common.sh" "$1"
e2e_start 80 24
e2e_run
wait_for "La ventana mide 80 x 24" 10
screen_text | grep -qF "necesita al menos 80 x 50" || fail "the notice does not say the size needed"
tmx resize-window -t game -x 80 -y 50
wait_for "Marzabelquintor." 5
wait_for "Por el equipo Marzabelquintor" 2
screen_text | grep -qF "La ventana mide" && fail "the notice is still on the screen"
[ "$(screen_text | grep -c '\* \* \* \*')" -ge 2 ] || fail "the border is not fully drawn"
# Narrower again, then back: the notice and the game follow the window.
tmx resize-window -t game -x 60 -y 50
wait_for "La ventana mide 60 x 50" 5
tmx resize-window -t game -x 100 -y 52
wait_for "Marzabelquintor." 5
tmx send-keys -t game C-c
wait_for "EXIT=255" 5
expect_terminal_restored
echo "PASS"
