# Two programs on 127.0.0.1, each in its own tmux window at 80 x 50, meeting through a list of
# brokers or a broker over TLS, all of them the test's own (nothing outside is reached).
#   failover: MARZABELQUINTOR_BROKERS names a port that takes connections and never answers,
#             then a closed port, then a live mosquitto: both programs meet on the live one and
#             play a shot.
#   none:     the list's brokers all fail (one closed, one silent, asked for TLS): one box names
#             each, with its reason.
#   badlist:  a list that cannot be read: a box says which entry, and nothing is tried.
#   addresses: the direct host's screen shows the --join command for this machine's addresses,
#             none of them loopback or link-local.
#   tls:      a mosquitto with a TLS listener whose certificate a CA made for the test signs:
#             with SSL_CERT_FILE naming that CA both meet (the joiner by the name localhost, the
#             host by the address) and play a shot; without it, or with another CA, the
#             certificate is refused in a box naming the broker; a plain listener asked for TLS
#             says it speaks no TLS.
# Usage: network_brokers_e2e.sh GAME CASE
# Without mosquitto, openssl or tmux the test is skipped, unless CI is "true": there it fails.
source "$(dirname "$0")/common.sh" "$1"
MOSQUITTO=$(command -v mosquitto || ls /usr/sbin/mosquitto 2>/dev/null)
need_programs "mosquitto, openssl, python3 and tmux are needed" "$MOSQUITTO" openssl python3
CASE=$2

PIDS=()
finish() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  cleanup
}
trap finish EXIT

# A mosquitto on a free port with the configuration lines given after the listener's; its port
# in $STARTED_PORT.
start_mosquitto() {
  local dir
  dir=$(mktemp -d "$WORK/broker.XXXX")
  STARTED_PORT=$(free_port)
  { echo "listener $STARTED_PORT 127.0.0.1"; printf '%s\n' "$@"
    echo "allow_anonymous true"; echo "persistence false"; echo "log_dest stderr"; } >"$dir/conf"
  "$MOSQUITTO" -c "$dir/conf" >/dev/null 2>>"$dir/log" &
  PIDS+=($!)
  wait_for_port "$STARTED_PORT" || fail "mosquitto did not come up: $(cat "$dir/log")"
}
# A port that takes connections into its queue and never answers them; in $SILENT_PORT.
start_silent() {
  SILENT_PORT=$(free_port)
  python3 -c "import socket, time
s = socket.socket(); s.bind(('127.0.0.1', $SILENT_PORT)); s.listen(16); time.sleep(600)" &
  PIDS+=($!)
  wait_for_port "$SILENT_PORT" || fail "the silent listener did not come up"
}
# A CA made for the test, NAME.pem and NAME.key in $WORK/tls. Nothing of it outlives the test.
make_ca() {
  mkdir -p "$WORK/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -keyout "$WORK/tls/$1.key" -out "$WORK/tls/$1.pem" -subj "/CN=Marzabelquintor $1" \
    2>/dev/null || fail "openssl could not make the CA $1"
}
# A broker's certificate NAME.pem and key NAME.key, signed by the CA given, for the names and
# addresses given (a subjectAltName list).
make_certificate() {
  local name=$1 ca=$2 names=$3
  (
    cd "$WORK/tls" || exit 1
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$name.key" \
      -out "$name.csr" -subj "/CN=$name" 2>/dev/null &&
      printf 'subjectAltName=%s\n' "$names" >"$name.ext" &&
      openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -days 2 \
        -out "$name.pem" -extfile "$name.ext" 2>/dev/null
  ) || fail "openssl could not make the certificate $name"
  # A broker started by root reads its files as another user.
  chmod 755 "$WORK" "$WORK/tls"
  chmod 644 "$WORK"/tls/*
}

# Runs the game in SESSION with ENV (assignments) before it and the arguments after.
run_in() {
  local session=$1 env=$2
  shift 2
  tmx has-session -t "$session" 2>/dev/null || e2e_start 80 50 "$session" "$WORK/$session"
  tmx send-keys -t "$session" "clear; env $env $BIN $*; echo \"EXIT=\$?\"" Enter
}
# The host's code once the host's screen shows it on BROKER, within SECONDS.
host_code() {
  on game
  wait_for "Esperando a un rival a traves de $1." "$2"
  # The code as shown, in groups: the joiner types it so, blanks and all.
  CODE=$(screen_text | grep -o 'Codigo de la partida: [0-9]\{3\} [0-9]\{3\} [0-9]\{3\}' | sed 's/.*: //')
  [ -n "$CODE" ] || fail "no match code on the host's screen"
}
# Both programs name their players and place their fleets; the host fires at A1 and the shot
# lands the same on both screens.
play_a_shot() {
  on rival
  wait_for "Meta el codigo de la partida" 10
  tmx send-keys -t rival "$CODE" Enter
  for session in game rival; do on $session; wait_for "Meta su nombre jugador" "${1:-10}"; done
  tmx send-keys -t game "Ana" Enter A
  tmx send-keys -t rival "Bea" Enter A
  wait_for_row game 49 "^Meta las coordenadas \(Ejemplo: A10\): *$" 10
  tmx send-keys -t game A1 Enter
  wait_for_row game 50 "$SHOT_ANSWER" 10
  wait_for_row rival 50 "\(A1\)$" 10
  shown=$(tmx capture-pane -p -t game | sed -n '50{s/[[:space:]]*$//;p}')
  tmx capture-pane -p -t rival | sed -n 50p | grep -qF "$shown (A1)" ||
    fail "the shot reads \"$shown\" for the host, otherwise for the joiner"
}
# The host asked for TLS by BROKER, with ENV, says it cannot play there for the REASON given (a
# pattern), and ends.
expect_tls_fault() {
  local env=$1 broker=$2 reason=$3
  run_in game "$env" --host --relay "$broker"
  on game
  wait_for "No se pudo jugar a traves del servidor de mensajes" 10
  expect_box_line "$(echo "$broker" | sed 's/\./\\./g'):"
  expect_box_line "$reason"
  tmx send-keys -t game C-c
  wait_for "EXIT=255" 5
}
# The box on the current screen holds LINE as a line of its own.
expect_box_line() {
  screen_text | grep -qE "^ *\* *$1 *\* *$" || fail "the box has no line \"$1\""
}

case $CASE in
failover)
  start_silent
  CLOSED_PORT=$(free_port)
  start_mosquitto
  LIVE_PORT=$STARTED_PORT
  LIST="127.0.0.1:$SILENT_PORT 127.0.0.1:$CLOSED_PORT 127.0.0.1:$LIVE_PORT"
  run_in game "MARZABELQUINTOR_BROKERS='$LIST'" --host --relay
  # The silent one has its few seconds, the closed one answers at once.
  host_code "127.0.0.1:$LIVE_PORT" 15
  run_in rival "MARZABELQUINTOR_BROKERS='$LIST'" --join --relay
  play_a_shot 10
  end_both
  ;;

none)
  start_silent
  CLOSED_PORT=$(free_port)
  # The silent one asked for TLS: a handshake nobody answers holds nothing up.
  run_in game "MARZABELQUINTOR_BROKERS='127.0.0.1:$CLOSED_PORT mqtts://127.0.0.1:$SILENT_PORT'" \
    --host --relay
  on game
  wait_for "No se pudo jugar a traves de ningun servidor de mensajes:" 15
  expect_box_line "127\.0\.0\.1:$CLOSED_PORT:"
  expect_box_line "ha rechazado la conexion\."
  expect_box_line "mqtts://127\.0\.0\.1:$SILENT_PORT:"
  expect_box_line "no contesta: se agoto el tiempo de espera\."
  tmx send-keys -t game Space
  wait_for "Marzabelquintor." 5
  run_in rival "MARZABELQUINTOR_BROKERS='127.0.0.1:$CLOSED_PORT 127.0.0.1:$SILENT_PORT'" \
    --join --relay
  on rival
  wait_for "Meta el codigo de la partida" 10
  tmx send-keys -t rival "472 483 920" Enter
  wait_for "No se pudo jugar a traves de ningun servidor de mensajes:" 15
  expect_box_line "127\.0\.0\.1:$CLOSED_PORT:"
  expect_box_line "127\.0\.0\.1:$SILENT_PORT:"
  end_both
  ;;

badlist)
  run_in game "MARZABELQUINTOR_BROKERS='127.0.0.1:1883 http://b.example'" --host --relay
  on game
  wait_for "No se puede usar la lista de servidores de mensajes:" 10
  expect_box_line "MARZABELQUINTOR_BROKERS:"
  expect_box_line "'http://b\.example' no es una direccion de broker\."
  # The player's file, when the variable is not there.
  mkdir -p "$WORK/rival/.config/marzabelquintor"
  printf '# mine\nmqtts://localhost\nmqtt://b.example/x\n' >"$WORK/rival/.config/marzabelquintor/brokers"
  run_in rival "" --join --relay
  on rival
  wait_for "No se puede usar la lista de servidores de mensajes:" 10
  expect_box_line "$WORK/rival/\.config/marzabelquintor/brokers, linea 3:"
  expect_box_line "'mqtt://b\.example/x' no es una direccion de broker\."
  end_both
  ;;

addresses)
  # A port of its own, not the usual one: the commands then name it.
  PORT=$(free_port)
  run_in game "" --host "$PORT"
  on game
  wait_for "Esperando a un rival en el puerto $PORT." 10
  screen_row 30 | grep -q "^ *Su rival se une con (en la misma red): *$" ||
    fail "row 30 does not say how the rival joins"
  commands=$(screen_text | sed -n '31,34p' | grep -o "marzabelquintor --join [^ ]*")
  [ -n "$commands" ] || fail "no --join command under the host's box"
  echo "$commands" | grep -qE -- "--join (127\.|\[::1\]|\[fe80:|localhost)" &&
    [ "$(echo "$commands" | wc -l)" -gt 1 ] && fail "a loopback or link-local address is offered"
  echo "$commands" | grep -qvE -- "--join ([0-9.]+|\[[0-9a-f:]+\]|localhost):$PORT$" &&
    fail "a command is not an address with the port: $commands"
  tmx send-keys -t game Escape
  wait_for "Marzabelquintor." 5
  tmx send-keys -t game C-c
  wait_for "EXIT=255" 5
  ;;

tls)
  make_ca ca
  make_ca other
  make_certificate server ca "DNS:localhost,IP:127.0.0.1"
  make_certificate elsewhere ca "DNS:otro.example"
  start_mosquitto "certfile $WORK/tls/server.pem" "keyfile $WORK/tls/server.key"
  TLS_PORT=$STARTED_PORT
  run_in game "SSL_CERT_FILE=$WORK/tls/ca.pem" --host --relay "mqtts://127.0.0.1:$TLS_PORT"
  host_code "mqtts://127.0.0.1:$TLS_PORT" 10
  run_in rival "SSL_CERT_FILE=$WORK/tls/ca.pem" --join --relay "mqtts://localhost:$TLS_PORT"
  play_a_shot
  end_both
  # The system's store does not know the test's CA, nor does another CA: refused, never played
  # in the clear.
  for env in "SSL_CERT_DIR=/etc/ssl/certs" "SSL_CERT_FILE=$WORK/tls/other.pem"; do
    expect_tls_fault "$env" "mqtts://127.0.0.1:$TLS_PORT" \
      "su certificado no lo firma ninguna autoridad de confianza\."
  done
  # A certificate the CA signed, for another name.
  start_mosquitto "certfile $WORK/tls/elsewhere.pem" "keyfile $WORK/tls/elsewhere.key"
  expect_tls_fault "SSL_CERT_FILE=$WORK/tls/ca.pem" "mqtts://127.0.0.1:$STARTED_PORT" \
    "su certificado es de otro servidor\."
  # TLS asked of a broker that speaks none.
  start_mosquitto
  expect_tls_fault "SSL_CERT_FILE=$WORK/tls/ca.pem" "mqtts://127.0.0.1:$STARTED_PORT" \
    "no habla TLS en ese puerto \(o no una version segura\)\."
  ;;

*)
  echo "usage: network_brokers_e2e.sh GAME failover|none|badlist|addresses|tls"
  exit 2
  ;;
esac
echo "PASS"
