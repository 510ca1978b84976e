# Ctrl+C ends the game with status 255 and "^C", the terminal given back first; so do SIGTERM
# and SIGHUP.
source "$(dirname "$0")/common.sh" "$1"
e2e_start 80 50
e2e_run
wait_for "Marzabelquintor." 10
tmx send-keys -t game C-c
wait_for "EXIT=255" 5
screen_text | grep -qxF "^C" || fail "no ^C line after the break"
expect_terminal_restored

for signal in TERM HUP; do
  tmx send-keys -t game "clear" Enter
  e2e_run
  wait_for "Marzabelquintor." 10
  signal_game "$signal"
  case $signal in TERM) status=143 ;; HUP) status=129 ;; esac
  wait_for "EXIT=$status" 5
  expect_terminal_restored
done
echo "PASS"
