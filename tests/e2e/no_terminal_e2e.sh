# Without a terminal on stdin or stdout the game says so in one line and exits non-zero.
HERE=$(dirname "$(readlink -f "$0")")
source "$HERE/common.sh" "$1"
cd "$WORK"
set +e
"$BIN" </dev/null >out.txt 2>err.txt
status=$?
set -e
[ "$status" -ne 0 ] || fail "exit status 0 without a terminal"
[ "$(wc -l <err.txt)" = 1 ] || fail "the message is not one line: $(cat err.txt)"
grep -q "terminal" err.txt || fail "the message does not mention the terminal: $(cat err.txt)"
[ ! -s out.txt ] || fail "something was drawn into the pipe: $(head -c 80 out.txt | cat -v)"
# Output into a pipe while the keyboard is a terminal.
e2e_start 80 50
tmx send-keys -t game "$BIN | cat > piped.txt; echo \"EXIT=\${PIPESTATUS[0]}\"" Enter
wait_for "EXIT=1" 5
[ ! -s "$WORK/piped.txt" ] || fail "something was drawn into the pipe"
expect_terminal_restored
# Terminal types it cannot draw on: named (printable bytes only) in one line, status 1, the
# terminal as it was. An unprintable TERM must not reach the terminal raw.
# (Under LeakSanitizer: what ncurses keeps of a terminal it could not set up is not ours.)
case=0
lsan="LSAN_OPTIONS=suppressions=$HERE/curses_lsan.supp:print_suppressions=0"
while IFS='|' read -r type says; do
  case=$((case + 1))
  tmx send-keys -t game "clear; $lsan TERM=$type $BIN 2>term.txt; echo \"CASE$case EXIT=\$?\"" Enter
  wait_for "CASE$case EXIT=1" 5
  [ "$(wc -l <"$WORK/term.txt")" = 1 ] || fail "TERM=$type: the message is not one line: $(cat -v "$WORK/term.txt")"
  grep -qF -- "$says" "$WORK/term.txt" || fail "TERM=$type: $(cat -v "$WORK/term.txt")"
  expect_terminal_restored
done <<'CASES'
|falta la variable TERM
nosuchterm|"nosuchterm" es desconocido
dumb|"dumb" no puede llevar el cursor
$'\e[2Jx'|"?[2Jx" es desconocido
CASES
echo "PASS"
