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
# A terminal type the screens cannot be drawn on (none, unknown, "dumb") starts line mode:
# line_mode_e2e.py checks it.
echo "PASS"
