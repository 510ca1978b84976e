#!/usr/bin/env bash
# Builds the Debian package with `make package`, installs it with dpkg on this machine, starts
# the game from PATH in tmux, reads its manual page, and removes the package again, checking
# that nothing of it is left. It installs software system-wide, so it is run by hand (as root or
# through sudo), never by ctest or CI.
# Usage: tests/e2e/package_check.sh [BUILD_DIRECTORY]   (default: build)
set -u
REPO=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-build}
case "$BUILD" in
  /*) BUILD_DIR=$BUILD ;;
  *) BUILD_DIR=$REPO/$BUILD ;;
esac
PACKAGE=marzabelquintor
GAME=/usr/games/$PACKAGE
MAN_PAGE=/usr/share/man/man6/$PACKAGE.6.gz
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo

# The helpers start a pane with a bare PATH; the player's PATH is the one a login gives.
USER_PATH=$(sed -n 's/^ENV_PATH[[:space:]]*PATH=//p' /etc/login.defs 2>/dev/null)
USER_PATH=${USER_PATH:-/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games}

if dpkg -s "$PACKAGE" >/dev/null 2>&1; then
  echo "FAIL: $PACKAGE is already installed here; this check will not replace or remove it"
  exit 1
fi

echo "== make package BUILD=$BUILD"
log=$(mktemp)
make -C "$REPO" package BUILD="$BUILD" >"$log" 2>&1 ||
  { tail -20 "$log"; rm -f "$log"; echo "FAIL: make package failed"; exit 1; }
grep -F "dpkg-deb: building package" "$log"
rm -f "$log"
DEB=$(ls -t "$BUILD_DIR"/"$PACKAGE"_*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || { echo "FAIL: no .deb in $BUILD_DIR"; exit 1; }
echo "built $DEB"
dpkg-deb --field "$DEB" Package Version Architecture Section Depends

source "$REPO/tests/e2e/common.sh" "$GAME"
# Whatever happens below, a package this check installed does not stay installed.
installed_here=0
finish() {
  if [ "$installed_here" = 1 ] && dpkg -s "$PACKAGE" >/dev/null 2>&1; then
    $SUDO dpkg -r "$PACKAGE" >/dev/null 2>&1
  fi
  cleanup
}
trap finish EXIT

echo "== dpkg -i"
$SUDO dpkg -i "$DEB" || fail "dpkg -i failed"
installed_here=1
[ -x "$GAME" ] || fail "$GAME was not installed"
[ -f "$MAN_PAGE" ] || fail "$MAN_PAGE was not installed"
mapfile -t files < <(dpkg -L "$PACKAGE" | while read -r f; do [ -f "$f" ] && echo "$f"; done)
printf 'installed: %s\n' "${files[@]}"

echo "== the game from PATH"
e2e_start 80 50
tmx send-keys -t game "export PATH=$USER_PATH; echo \"FOUND=\$(command -v $PACKAGE)\"" Enter
wait_for "FOUND=$GAME" 5
echo "FOUND=$GAME (PATH=$USER_PATH)"
tmx send-keys -t game "clear; $PACKAGE; echo \"EXIT=\$?\"" Enter
wait_for "Marzabelquintor." 10
wait_for "1 Jugador" 2
screen_text | sed -n '6,9p;17p' | sed 's/[[:space:]]*$//'
tmx send-keys -t game C-c
wait_for "EXIT=255" 5
expect_terminal_restored
echo "title screen shown, Ctrl+C gave EXIT=255"

echo "== man 6 $PACKAGE"
command -v man >/dev/null 2>&1 || fail "man is not installed (apt-get install man-db)"
manual=$(MANWIDTH=80 MANPAGER=cat PAGER=cat LANG=C.UTF-8 man 6 "$PACKAGE" 2>&1) ||
  fail "man 6 $PACKAGE failed: $manual"
for text in "batalla naval para el terminal de texto" "ESTADO DE SALIDA" "Puntos.dat" \
  "80 columnas"; do
  grep -qF -- "$text" <<<"$manual" || fail "the manual page lacks: $text"
done
head -8 <<<"$manual"
echo "..."

echo "== dpkg -r"
$SUDO dpkg -r "$PACKAGE" || fail "dpkg -r failed"
installed_here=0
if dpkg -s "$PACKAGE" 2>/dev/null | grep -q '^Status: .* installed'; then
  fail "dpkg still lists $PACKAGE as installed"
fi
for f in "${files[@]}"; do
  [ ! -e "$f" ] || fail "$f is still there after dpkg -r"
done
man -w 6 "$PACKAGE" >/dev/null 2>&1 && fail "man still finds the page after dpkg -r"
PATH=$USER_PATH bash -c "command -v $PACKAGE" >/dev/null &&
  fail "$PACKAGE is still on PATH after dpkg -r"
echo "removed: ${files[*]} are gone"
echo "PASS"
