#!/usr/bin/env bash
# What `cmake --install` puts where, as another distribution's packaging takes it: under the
# prefix, the programs in MARZA_GAMES_DIR as configured, each edition's manual page as it is
# (compression is the packaging's), the licence and README with the docs, the desktop entries,
# icons and AppStream metadata in GNUInstallDirs' folders, and nothing else.
# Usage: install_layout_test.sh BUILD_DIRECTORY WINDOW_EDITION(0 or 1)
set -u
BUILD=$(readlink -f "$1")
WINDOW=${2:-0}
fail() { echo "FAIL: $*"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cache() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
prefix=$(cache CMAKE_INSTALL_PREFIX)
games=$(cache MARZA_GAMES_DIR)
docs=$(cache MARZA_INSTALL_DOCS)
case "$games" in /*) ;; *) games=$prefix/$games ;; esac
DESTDIR=$WORK/root cmake --install "$BUILD" >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log"; fail "cmake --install failed"; }

root=$WORK/root
expected=()
programs=(marzabelquintor)
[ "$WINDOW" = 1 ] && programs+=(marzabelquintor-sdl)
for program in "${programs[@]}"; do
  id=invalid.marzabelquintor.${program//-/_}
  expected+=("$games/$program" "$prefix/share/man/man6/$program.6"
    "$prefix/share/applications/$id.desktop" "$prefix/share/metainfo/$id.metainfo.xml"
    "$prefix/share/icons/hicolor/scalable/apps/$program.svg"
    "$prefix/share/icons/hicolor/48x48/apps/$program.png")
  [ -x "$root$games/$program" ] || fail "$games/$program is not installed, or not executable"
  cmp -s "$root$prefix/share/man/man6/$program.6" "$(dirname "$0")/../../man/$program.6" ||
    fail "$program.6 is not installed as it is"
done
case "$docs" in
  ON | TRUE | 1) expected+=("$prefix/share/doc/marzabelquintor/LICENSE"
                            "$prefix/share/doc/marzabelquintor/README.md") ;;
esac
found=$(cd "$root" && find . -type f | sed 's/^\.//' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$found" = "$wanted" ] ||
  fail "installed files differ from the expected ones:$(diff <(echo "$wanted") <(echo "$found") | grep '^[<>]')"
echo "cmake --install: $(wc -l <<<"$found") files, programs in $games, manual pages uncompressed"
echo "PASS"
