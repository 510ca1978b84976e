# Every way out of the game gives the terminal back: the keyboard break, the signals that end
# it, a failed operation on Puntos.dat and a crash. (The confirmed exit is the menu's test.)
source "$(dirname "$0")/common.sh" "$1"
e2e_start 80 50
printf '%-34s %-7s %s\n' "way out" "status" "terminal afterwards"

# Runs the game, ends it with the given action, and checks the status and the terminal.
check_exit() {
  local label=$1 action=$2 status=$3
  tmx send-keys -t game "clear" Enter
  e2e_run
  wait_for "Marzabelquintor." 10
  $action
  wait_for "EXIT=$status" 5
  expect_terminal_restored
  printf '%-34s %-7s %s\n' "$label" "$status" "cooked, echo, cursor shown, main screen"
}
ctrl_c() { tmx send-keys -t game C-c; }
check_exit "Ctrl+C (keyboard break)" ctrl_c 255
screen_text | grep -qxF "^C" || fail "no ^C line after the break"
for signal in TERM HUP SEGV ABRT QUIT; do
  send() { signal_game "$signal"; }
  status=$((128 + $(kill -l "$signal")))
  check_exit "SIG$signal" send "$status"
done

# A Puntos.dat that cannot be used ends a start from the shell at once, with or without
# --data-home: no key is awaited (nothing is sent here), the terminal is given back with the
# report on it, and the status is the error's number. A read-only table is tried as nobody, whom
# its permission bits stop; the working folder is opened to nobody for it.
chmod 755 "$WORK"
as_nobody=""
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null 2>&1 && as_nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
# Makes PATH the kind of bad table named.
bad_table() {
  rm -rf "$2"
  mkdir -p "$(dirname "$2")"
  chmod -R 755 "$WORK"
  case $1 in
    empty) : >"$2" ;;
    short) head -c 100 /dev/zero >"$2" ;;
    directory) mkdir "$2" ;;
    read-only) head -c 288 /dev/zero >"$2" && chmod 444 "$2" ;;
  esac
}
data_table=$WORK/.local/share/marzabelquintor/Puntos.dat
run=0
while read -r kind status operation; do
  for where in "" --data-home; do
    path=$WORK/Puntos.dat table=Puntos.dat  # the file, and as the report names it
    [ -n "$where" ] && path=$data_table table=$data_table
    bad_table "$kind" "$path"
    runner=""
    if [ "$kind" = read-only ]; then
      [ "$(id -u)" = 0 ] && [ -z "$as_nobody" ] && { echo "(read-only table skipped: no setpriv)"; continue; }
      runner=$as_nobody
    fi
    # The run's number in the marker: the last run's screen, until the clear has run, may show
    # the same status.
    run=$((run + 1))
    tmx send-keys -t game "clear; $runner $BIN $where; echo \"EXIT=\$? run $run\"" Enter
    wait_for "EXIT=$status run $run" 10
    # -J: a long path's report comes back as the one line it was.
    tmx capture-pane -p -J -t game | grep -qF "marzabelquintor: error de E/S $status al $operation \"$table\"" ||
      fail "$kind table ${where:-in the working folder}: the report is not left on the terminal"
    expect_terminal_restored
    printf '%-34s %-7s %s\n' "$kind Puntos.dat ${where:-(shell)}" "$status" "at once, report on the terminal"
  done
done <<'CASES'
empty 5 leer
short 5 leer
directory 21 abrir
read-only 13 abrir
CASES
rm -rf "$WORK/Puntos.dat" "$WORK/.local"
echo "PASS"
