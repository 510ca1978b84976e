# Two programs on 127.0.0.1, each in its own tmux window at 80 x 50, playing through a mosquitto
# of the test's own (a free port, a configuration and a scratch directory of its own, nothing
# kept on disk), with a client subscribed to everything on it the whole time.
#   match:       a whole match. Afterwards nothing the broker carried, topic or payload, holds
#                the code, a player's name or a word of the protocol; the host's win is recorded.
#   restart:     the broker killed in mid-match, while the host's player fires, and started again
#                on the same port once both screens give the notice: the shot lands, and so does
#                the next, each the same on both screens.
#   rogue:       between shots, someone publishes on the match's topics: copies of what went
#                before, copies with a byte changed, and random bytes. The match goes on.
#   flood:       a stranger's 300 record-shaped payloads a second on each topic for five
#                seconds, then a payload of 64 MiB on each: the match goes on, each shot lands on
#                both screens, and neither program's peak memory rises by more than 16 MiB.
#   cut:         the joiner's link to the broker, through a proxy, cut for 5 seconds while the
#                host's player fires: the match goes on.
#   ended:       the joiner's program ended in mid-match by Ctrl+C, then by its terminal's hang-up:
#                each time the host's box says the rival has gone, within seconds.
#   killed:      the joiner's program killed: the host's notice within 10 seconds, the box that
#                the rival has not come back by 70, a key to the title screen, nothing recorded.
#   unreachable: nothing listens on the broker's port: both programs give a box naming it.
# Usage: network_relay_e2e.sh GAME RELAY_SPY LINK_CUTTER CASE
# Without mosquitto or tmux the test is skipped, unless CI is "true": there it fails.
source "$(dirname "$0")/common.sh" "$1"
MOSQUITTO=$(command -v mosquitto || ls /usr/sbin/mosquitto 2>/dev/null)
need_programs "the relay's end-to-end tests need mosquitto and tmux" "$MOSQUITTO"
SPY=$(readlink -f "$2")
CUTTER=$(readlink -f "$3")
CASE=$4

# The broker: its configuration and log in $WORK/broker, on $BROKER_PORT, its process $BROKER_PID.
BROKER_PORT=$(free_port)
BROKER_PID=
mkdir -p "$WORK/broker"
cat >"$WORK/broker/mosquitto.conf" <<EOF
listener $BROKER_PORT 127.0.0.1
allow_anonymous true
persistence false
log_dest stderr
EOF
# The log goes through the shell: a broker started by root writes its files as another user.
start_broker() {
  "$MOSQUITTO" -c "$WORK/broker/mosquitto.conf" >/dev/null 2>>"$WORK/broker/mosquitto.log" &
  BROKER_PID=$!
  wait_for_port "$BROKER_PORT" || fail "the broker did not come up on port $BROKER_PORT"
}
# Kills the broker at once, as a crash does, and waits for its end.
kill_broker() {
  [ -n "$BROKER_PID" ] || return 0
  kill -KILL "$BROKER_PID" 2>/dev/null
  wait "$BROKER_PID" 2>/dev/null
  BROKER_PID=
}

# The spy, told what to publish through a FIFO held open on descriptor 5; what it saw is in
# $WORK/spy.out. Everything the test started ends with it.
start_spy() {
  mkfifo "$WORK/spy.in"
  "$SPY" "$BROKER_PORT" <"$WORK/spy.in" >"$WORK/spy.out" 2>"$WORK/spy.err" &
  exec 5>"$WORK/spy.in"
  for ((i = 0; i < PATIENCE * 10; i++)); do grep -q '^ready' "$WORK/spy.out" && return 0; sleep 0.1; done
  fail "the spy did not subscribe: $(cat "$WORK/spy.err")"
}
finish() {
  exec 4>&- 5>&-
  kill_broker
  cleanup
}
trap finish EXIT

# Row 50 of SESSION as it reads now, without the blanks after it.
answer_row() { tmx capture-pane -p -t "$1" | sed -n '50{s/[[:space:]]*$//;p}'; }
# SHOOTER's shot at CELL has its answer on SHOOTER's row 50, the same as on TARGET's.
expect_landed() {
  local shooter=$1 target=$2 cell=$3 seconds=$4 shown
  wait_for_row "$shooter" 50 "$SHOT_ANSWER" "$seconds"
  shown=$(answer_row "$shooter")
  wait_for_row "$target" 50 "\($cell\)$"
  [ "$(answer_row "$target")" = "$shown ($cell)" ] || fail "the shot at $cell reads \"$shown\"" \
    "for $shooter, \"$(answer_row "$target")\" for $target"
}
# SHOOTER's player fires at CELL from the prompt; it lands the same on both screens.
fire_and_compare() {
  local shooter=$1 target=$2 cell=$3 seconds=${4:-5}
  wait_for_row "$shooter" 49 "^Meta las coordenadas \(Ejemplo: A10\): *$"
  tmx send-keys -t "$shooter" "$cell" Enter
  expect_landed "$shooter" "$target" "$cell" "$seconds"
  tmx send-keys -t "$shooter" Space
}

case $CASE in
match)
  start_broker
  start_spy
  NAME1=Anabel NAME2=Beatriz
  host_and_join
  tmx send-keys -t rival "$CODE" Enter
  for session in game rival; do on $session; wait_for "Meta su nombre jugador" 10; done
  play_whole_match
  for session in game rival; do tmx send-keys -t $session n; done
  for session in game rival; do on $session; wait_for "Marzabelquintor." 10; done
  end_both
  exec 5>&-
  sleep 0.5
  # What the spy saw: one line per message, "TOPIC HEX", at least a shot and its answer for each
  # of the 38 shots; the match's two topics carried it.
  sed -n 's/^msg \([^ ]*\) [01] \([0-9a-f]*\)$/\1 \2/p' "$WORK/spy.out" >"$WORK/seen"
  [ "$(wc -l <"$WORK/seen")" -ge 76 ] || fail "the spy saw $(wc -l <"$WORK/seen") messages only"
  topics=$(cut -d' ' -f1 "$WORK/seen" | sort -u)
  [ "$(echo "$topics" | wc -l)" = 2 ] || fail "the match went over other than two topics: $topics"
  echo "$topics" | grep -qvxE '[0-9a-f]{32}' && fail "a topic is not 32 hex digits: $topics"
  # Each topic and each payload's bytes, searched for what must not show, case for case.
  perl -ne 'my ($topic, $hex) = split; print "$topic\n", pack("H*", $hex), "\n";' "$WORK/seen" \
    >"$WORK/seen.bytes"
  # The code's digits, and its secret part on its own (the nameplate picks the topics: public).
  DIGITS=${CODE// /}
  for word in "$DIGITS" "${DIGITS:3}" "$NAME1" "$NAME2" HELLO WELCOME NAME SHOT WATER HIT SUNK REVEAL AGAIN BYE \
    PING RESUME; do
    grep -qaF -- "$word" "$WORK/seen.bytes" && fail "the broker carried \"$word\""
  done
  ;;

restart)
  start_broker
  host_and_join
  join_and_place
  fire_and_compare game rival A1
  wait_for_row game 49 "^Meta las coordenadas \(Ejemplo: A10\): *$"
  kill_broker
  tmx send-keys -t game B1 Enter
  wait_for_row game 50 "^Esperando la respuesta del rival\.\.\."
  # The rival unheard for 6 seconds: both give the notice, and the broker comes back.
  wait_for_row game 38 "^Aviso: se ha perdido la conexion con el rival\. *$" 15
  wait_for_row rival 38 "^Aviso: se ha perdido la conexion con el rival\. *$" 5
  start_broker
  expect_landed game rival B1 15
  for session in game rival; do wait_for_row $session 38 "^ *$"; done
  tmx send-keys -t game Space
  fire_and_compare game rival C1
  end_both
  ;;

flood)
  start_broker
  start_spy
  host_and_join
  join_and_place
  fire_and_compare game rival A1
  topics=($(sed -n 's/^msg \([0-9a-f]\{32\}\) 0 05[0-9a-f]*$/\1/p' "$WORK/spy.out" | sort -u))
  [ "${#topics[@]}" = 2 ] || fail "the spy did not see the match's two topics: ${topics[*]}"
  # A stranger's 300 payloads a second on each topic, shaped as records, for five seconds; the
  # host fires meanwhile, and its shot lands on both screens.
  python3 - "${topics[@]}" >&5 <<'PY' &
import os, sys, time
for second in range(5):
    start = time.monotonic()
    for i in range(300):
        for topic in sys.argv[1:]:
            print("pub %s 05%s" % (topic, os.urandom(56).hex()))
    sys.stdout.flush()
    time.sleep(max(0.0, 1.0 - (time.monotonic() - start)))
PY
  flooding=$!
  sleep 1
  fire_and_compare game rival B1 10
  wait $flooding
  # The stranger's end is not the spy's: the last lines may still be in the pipe to it.
  sent=$(count_until 2900 grep -c "^sent .* 57$" "$WORK/spy.out")
  [ "$sent" -ge 2900 ] || fail "the stranger published $sent payloads only"
  # A payload of 64 MiB on each topic: the broker drops it for the players (their packets are
  # at most 1 KiB), and neither program's peak memory rises by more than 16 MiB.
  peak() { awk '/^VmHWM/ {print $2}' "/proc/$(pgrep -P "$(tmx display -p -t "$1" '#{pane_pid}')")/status"; }
  before_game=$(peak game)
  before_rival=$(peak rival)
  for topic in "${topics[@]}"; do
    python3 -c "import sys; sys.stdout.write('pub %s %s\n' % (sys.argv[1], '05' * (64 << 20)))" \
      "$topic" >&5
  done
  for ((i = 0; i < 300; i++)); do
    [ "$(grep -c "^sent .* 67108864$" "$WORK/spy.out")" -ge 2 ] && break
    sleep 0.1
  done
  [ "$(grep -c "^sent .* 67108864$" "$WORK/spy.out")" -ge 2 ] || fail "the big payloads did not go"
  fire_and_compare game rival C1 10
  for session in game rival; do
    before=$before_game
    [ $session = rival ] && before=$before_rival
    after=$(peak $session)
    echo "$session: peak memory $before kB before the big payloads, $after kB after"
    [ $((after - before)) -le 16384 ] ||
      fail "$session's peak memory rose from $before kB to $after kB"
  done
  end_both
  ;;

rogue)
  start_broker
  start_spy
  host_and_join
  join_and_place
  fire_and_compare game rival A1
  # The match's topics and records so far, as the spy saw them (records start with 05), without
  # what the rogue published itself (the spy hears that too).
  touch "$WORK/published"
  read_records() {
    sed -n 's/^msg \([0-9a-f]\{32\}\) 0 \(05[0-9a-f]*\)$/\1 \2/p' "$WORK/spy.out" |
      grep -vFf "$WORK/published" >"$WORK/records"
  }
  read_records
  topics=($(cut -d' ' -f1 "$WORK/records" | sort -u))
  [ "${#topics[@]}" = 2 ] || fail "the spy did not see the match's two topics: ${topics[*]}"
  # Publishes on both topics: a copy of each of the last records seen, the same with one byte
  # flipped (a byte of the sequence number, the sealed text or the tag), and random bytes of
  # every size a record may have and some more.
  rogue() { echo "$2" >>"$WORK/published"; echo "pub $1 $2" >&5; }
  publish_rogues() {
    local topic hex position flipped size
    for topic in "${topics[@]}"; do
      while read -r _ hex; do
        echo "pub $topic $hex" >&5
        position=$((2 * (1 + RANDOM % (${#hex} / 2 - 1))))
        flipped=$(printf '%02x' $((0x${hex:position:2} ^ (1 << RANDOM % 8))))
        rogue "$topic" "${hex:0:position}$flipped${hex:position+2}"
      done < <(tail -6 "$WORK/records")
      for size in 1 9 57 89 121 313 314 1000; do
        rogue "$topic" "$(head -c "$size" /dev/urandom | xxd -p | tr -d '\n')"
      done
      rogue "$topic" "05$(head -c 88 /dev/urandom | xxd -p | tr -d '\n')"
      echo "pub $topic " >&5
    done
  }
  # Two more shots of the host's turn, the joiner's turn, and the host's next shot: each after
  # the rogue's payloads.
  for shot in "game rival B1" "game rival C1" "rival game J10" "rival game I10" "rival game H10" \
    "game rival D1"; do
    read -r shooter target cell <<<"$shot"
    wait_for_row "$shooter" 49 "^(Meta las coordenadas|Fin del turno de Jugador)"
    read_records
    publish_rogues
    # The turn changes hands: the new shooter's key ends the rival's last answer.
    tmx capture-pane -p -t "$shooter" | sed -n 49p | grep -q "^Fin del turno" &&
      tmx send-keys -t "$shooter" Space
    fire_and_compare "$shooter" "$target" "$cell"
  done
  # The broker carried the rogue's payloads to those on the match's topics, the spy among them.
  # On a loaded machine the last of them may still be on their way to the spy.
  heard=$(count_until 200 grep -cFf "$WORK/published" "$WORK/spy.out")
  [ "$heard" -ge 200 ] || fail "the broker carried $heard of the rogue's payloads only"
  end_both
  ;;

cut)
  start_broker
  mkfifo "$WORK/cutter.in"
  "$CUTTER" "$BROKER_PORT" <"$WORK/cutter.in" >"$WORK/cutter.out" &
  exec 4>"$WORK/cutter.in"
  for ((i = 0; i < PATIENCE * 10; i++)); do grep -q '^port ' "$WORK/cutter.out" && break; sleep 0.1; done
  PROXY_PORT=$(sed -n 's/^port //p' "$WORK/cutter.out")
  [ -n "$PROXY_PORT" ] || fail "the proxy did not start"
  host_and_join "$PROXY_PORT"
  join_and_place
  fire_and_compare game rival A1
  wait_for_row game 49 "^Meta las coordenadas \(Ejemplo: A10\): *$"
  echo "cut 5" >&4
  tmx send-keys -t game B1 Enter
  expect_landed game rival B1 20
  [ "$(grep -c "^linked " "$WORK/cutter.out")" -ge 2 ] || fail "the joiner did not come back through the proxy"
  tmx send-keys -t game Space
  fire_and_compare game rival C1
  end_both
  ;;

ended)
  start_broker
  for ending in C-c HUP; do
    host_and_join
    join_and_place
    fire_and_compare game rival A1
    if [ "$ending" = C-c ]; then
      tmx send-keys -t rival C-c
    else
      on rival
      signal_game HUP
    fi
    expect_host_box "El rival se ha desconectado\."
  done
  ;;

killed)
  start_broker
  host_and_join
  join_and_place
  fire_and_compare game rival A1
  on rival
  signal_game KILL
  killed_at=${EPOCHREALTIME/./}
  wait_for_row game 38 "^Aviso: se ha perdido la conexion con el rival\. *$" 10
  wait_for_row game 39 "^Esperando a que vuelva: quedan [0-9]+ segundos?\. *$" 1
  on game
  # The minute of the notice's countdown: never sooner, and not a second minute (a countdown
  # begun again). The silence before the notice (6 s) and a loaded machine's lag fit in 80 s.
  wait_for "Se perdio la conexion con el rival y no ha vuelto a tiempo." 90
  waited=$(((${EPOCHREALTIME/./} - killed_at) / 1000))
  [ "$waited" -ge 60000 ] && [ "$waited" -le 80000 ] || fail "the host gave up after $waited ms"
  expect_host_box "Se perdio la conexion con el rival y no ha vuelto a tiempo\."
  ;;

unreachable)
  BROKER_PORT=$(free_port)
  e2e_start 80 50 game "$WORK/host"
  e2e_run --host --relay "127.0.0.1:$BROKER_PORT"
  wait_for "No se pudo jugar a traves del servidor de mensajes" 10
  screen_text | grep -q "^ *\* *127\.0\.0\.1:$BROKER_PORT: *\*" || fail "the host's box does not name the broker"
  screen_text | grep -q "ha rechazado la conexion\." || fail "the host's box does not say why"
  tmx send-keys -t game Space
  wait_for "Marzabelquintor." 5
  e2e_start 80 50 rival "$WORK/joiner"
  on rival
  e2e_run --join --relay "127.0.0.1:$BROKER_PORT"
  wait_for "Meta el codigo de la partida" 10
  tmx send-keys -t rival 472483920 Enter
  wait_for "No se pudo jugar a traves del servidor de mensajes" 10
  screen_text | grep -q "^ *\* *127\.0\.0\.1:$BROKER_PORT: *\*" || fail "the joiner's box does not name the broker"
  tmx send-keys -t rival Space
  wait_for "Marzabelquintor." 5
  end_both
  ;;

*)
  echo "usage: network_relay_e2e.sh GAME RELAY_SPY LINK_CUTTER match|restart|rogue|flood|cut|ended|killed|unreachable"
  exit 2
  ;;
esac
echo "PASS"
