# Two programs on 127.0.0.1, each in its own tmux window at 80 x 50, the joiner connected through
# a proxy that cuts the link in mid-match: it resets both connections and refuses new ones for a
# while. Both screens say the link is lost, with the seconds left to get it back.
#   short: cut for 5 seconds, during which the host's player fires. The joiner comes back by
#          itself, the notice goes, the shot fired during the cut lands, and so does the next,
#          each the same on both screens.
#   long:  cut for 75 seconds. After the minute both screens give the box that the rival has not
#          come back, a key goes to the title screen, and nothing is recorded.
#   stall_joiner, stall_host: the joiner's bytes (the host's) held for 15 seconds while the
#          other way flows. The side that hears nothing gives the connection up, the joiner
#          connects again, and the match goes on: no box, the shot fired meanwhile lands.
#   sealed: the proxy keeps every byte both ways; in them, no code, no name, no word of the
#          protocol.
# Usage: network_cut_e2e.sh GAME LINK_CUTTER short|long|stall_joiner|stall_host|sealed
source "$(dirname "$0")/common.sh" "$1"
CUTTER=$(readlink -f "$2")
CUT=$3
case $CUT in
  short) CUT_SECONDS=5 ;;
  long) CUT_SECONDS=75 ;;
  stall_joiner) STALL=">" ;;
  stall_host) STALL="<" ;;
  sealed) ;;
  *) echo "usage: network_cut_e2e.sh GAME LINK_CUTTER short|long|stall_joiner|stall_host|sealed"; exit 2 ;;
esac

# The proxy, told what to do through a FIFO held open on descriptor 4; it ends with the test.
HOST_PORT=$(free_port)
mkfifo "$WORK/cutter.in"
"$CUTTER" "$HOST_PORT" --keep "$WORK/kept" <"$WORK/cutter.in" >"$WORK/cutter.out" &
exec 4>"$WORK/cutter.in"
trap 'exec 4>&-; cleanup' EXIT
for ((i = 0; i < PATIENCE * 10; i++)); do grep -q '^port ' "$WORK/cutter.out" && break; sleep 0.1; done
PROXY_PORT=$(sed -n 's/^port //p' "$WORK/cutter.out")
[ -n "$PROXY_PORT" ] || fail "the proxy did not start"

host_and_join "$PROXY_PORT"
join_and_place
shoot game A1
wait_for_row game 49 "^Meta las coordenadas \(Ejemplo: A10\): *$"

# Row 50 of SESSION as it reads now, without the blanks after it.
answer_row() { tmx capture-pane -p -t "$1" | sed -n '50{s/[[:space:]]*$//;p}'; }
# The host's shot at CELL has its answer on the host's row 50, the same as on the joiner's.
expect_landed() {
  local cell=$1 seconds=$2 shown
  wait_for_row game 50 "$SHOT_ANSWER" "$seconds"
  shown=$(answer_row game)
  wait_for_row rival 50 "\($cell\)$"
  [ "$(answer_row rival)" = "$shown ($cell)" ] ||
    fail "the shot at $cell reads \"$shown\" for the host, \"$(answer_row rival)\" for the joiner"
}

# Both programs end, and the test passes.
pass_both() {
  end_both
  echo "PASS"
  exit 0
}
# The joiner connected through the proxy again (else fail with the REASON given), the match goes
# on: the host's next shot lands the same on both screens; then both end.
next_shot_and_end() {
  [ "$(grep -c "^linked " "$WORK/cutter.out")" -ge 2 ] || fail "$1"
  tmx send-keys -t game Space
  # The question back first: until then row 50 still shows the answer to B1.
  wait_for_row game 49 "^Meta las coordenadas \(Ejemplo: A10\): *$"
  tmx send-keys -t game C1 Enter
  expect_landed C1 5
  pass_both
}

if [ "$CUT" = sealed ]; then
  tmx send-keys -t game B1 Enter
  expect_landed B1 5
  [ "$(wc -c <"$WORK/kept")" -ge 500 ] || fail "the proxy kept $(wc -c <"$WORK/kept") bytes only"
  DIGITS=${CODE// /}
  for word in "$DIGITS" "${DIGITS:3}" "$CODE" Ana Bea HELLO WELCOME NAME COMMIT SHOT WATER HIT \
    SUNK REVEAL AGAIN BYE PING RESUME WRONGCODE VERSION; do
    grep -qaF -- "$word" "$WORK/kept" && fail "the path carried \"$word\""
  done
  pass_both
fi

if [ -n "${STALL:-}" ]; then
  echo "stall $STALL 15" >&4
  # A shot fired while one way is stalled waits, and lands once the link is back; nobody is told
  # the rival has gone.
  tmx send-keys -t game B1 Enter
  expect_landed B1 45
  for session in game rival; do
    tmx capture-pane -p -t $session | grep -q "Pulse una tecla para volver al menu" &&
      fail "$session ended the match"
    wait_for_row $session 38 "^$" 10
  done
  next_shot_and_end "the joiner did not connect again"
fi

echo "cut $CUT_SECONDS" >&4
CUT_AT=$SECONDS

# Both see the link lost, and how long it is waited for.
wait_for_row game 38 "^Aviso: se ha perdido la conexion con el rival\. *$"
wait_for_row game 39 "^Esperando a que vuelva: quedan (60|5[0-9]) segundos\. *$"
wait_for_row rival 38 "^Aviso: se ha perdido la conexion con el rival\. *$"
wait_for_row rival 39 "^Volviendo a conectar: quedan (60|5[0-9]) segundos\. *$"

if [ "$CUT" = short ]; then
  # A shot fired while the link is lost waits for it, and lands once it is back.
  tmx send-keys -t game B1 Enter
  wait_for_row game 50 "^Esperando la respuesta del rival\.\.\."
  wait_for_row game 38 "^Aviso: se ha perdido la conexion con el rival\. *$"
  expect_landed B1 15
  for session in game rival; do
    wait_for_row $session 38 "^$"
    wait_for_row $session 39 "^$"
  done
  next_shot_and_end "the joiner did not come back through the proxy"
fi

# The long cut: a minute after the drop, both give up, and not much sooner.
for session in game rival; do
  on $session
  wait_for "Se perdio la conexion con el rival y no ha vuelto a tiempo." 75
  [ $((SECONDS - CUT_AT)) -ge 58 ] || fail "$session gave up after $((SECONDS - CUT_AT)) seconds"
  screen_text | grep -q "Esta partida no se anota. Pulse una tecla para volver al menu." ||
    fail "the box does not say the match is not recorded"
done
for session in game rival; do
  on $session
  tmx send-keys -t $session Space
  wait_for "Marzabelquintor." 5
  tmx send-keys -t $session C-c
  wait_for "EXIT=255" 5
done
expect_nothing_recorded
echo "PASS"
