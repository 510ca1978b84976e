# --help, --version and bad options are answered without a terminal: no TERM, no keyboard, and
# nothing but the text itself on standard output or standard error.
set -u
BIN=$(readlink -f "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
fail() { echo "FAIL: $*"; exit 1; }

# Runs the game with the arguments; sets status, and leaves its output in out.txt and err.txt.
run() {
  env -i PATH=/usr/bin:/bin "$BIN" "$@" </dev/null >out.txt 2>err.txt
  status=$?
  ! grep -q $'\x1b' out.txt err.txt || fail "$*: escape codes in the output"
}

run --help
[ "$status" = 0 ] || fail "--help: status $status"
head -1 out.txt | grep -qx "Uso: marzabelquintor \[OPCION\]\.\.\." || fail "--help: $(head -1 out.txt)"
for option in --help --version --no-resize --host --join; do
  grep -q "^  $option " out.txt || fail "--help does not list $option"
done
[ ! -s err.txt ] || fail "--help wrote on stderr: $(cat err.txt)"

run --version --bogus
[ "$status" = 0 ] || fail "--version: status $status"
[ "$(head -1 out.txt)" = "marzabelquintor 1.0" ] || fail "--version: $(head -1 out.txt)"
grep -q "GPL" out.txt || fail "--version names no licence"

for bad in --bogus "--scale 2" "--join" "--host 0" "extra"; do
  # shellcheck disable=SC2086
  run $bad
  [ "$status" = 64 ] || fail "$bad: status $status, not 64"
  [ ! -s out.txt ] || fail "$bad: wrote on stdout"
  [ "$(wc -l <err.txt)" = 2 ] || fail "$bad: not two lines: $(cat err.txt)"
  grep -q "^marzabelquintor: .*${bad%% *}" err.txt || fail "$bad: not named: $(cat err.txt)"
  [ "$(tail -1 err.txt)" = "Pruebe 'marzabelquintor --help'." ] || fail "$bad: no hint"
done

# An answer that cannot be written is not a success.
env -i "$BIN" --help >/dev/full 2>err.txt </dev/null
status=$?
[ "$status" != 0 ] || fail "--help into a full device gave status 0"
echo "PASS"
