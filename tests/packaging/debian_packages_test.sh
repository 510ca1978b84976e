#!/usr/bin/env bash
# Builds the Debian packages from a configured build directory (what `make package` builds), and
# for each one: installs it with dpkg into a scratch root, runs the installed program's
# --version, checks the files it brings and its dependencies, removes it with dpkg and checks that
# nothing of it is left. lintian, desktop-file-validate and appstreamcli judge the package and its
# desktop files where they are installed (CI installs them all).
# Usage: debian_packages_test.sh BUILD_DIRECTORY WINDOW_EDITION(0 or 1)
set -u
BUILD=$(readlink -f "$1")
WINDOW=${2:-0}
fail() { echo "FAIL: $*"; exit 1; }
for tool in cpack dpkg dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The same packages as `make package`, into the scratch directory.
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/out" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log"; fail "cpack failed"; }
programs=(marzabelquintor)
[ "$WINDOW" = 1 ] && programs+=(marzabelquintor-sdl)
built=$(cd "$WORK/out" && ls ./*.deb | wc -l)
[ "$built" = "${#programs[@]}" ] || fail "$built packages built, ${#programs[@]} expected"

lintian_said=""
for program in "${programs[@]}"; do
  deb=$(ls "$WORK/out/${program}"_1.0-1_*.deb 2>/dev/null) || fail "no package $program"
  echo "== $(basename "$deb")"
  [ "$(dpkg-deb --field "$deb" Package)" = "$program" ] || fail "$deb is not named $program"
  depends=$(dpkg-deb --field "$deb" Depends)
  echo "Depends: $depends"
  if [ "$program" = marzabelquintor ] && grep -qi sdl <<<"$depends"; then
    fail "the terminal edition depends on SDL"
  fi

  # An empty dpkg database in the scratch root: the libraries the package needs are the host's.
  root=$WORK/root-$program
  mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
  touch "$root/var/lib/dpkg/status"
  dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$WORK/dpkg.log" 2>&1 ||
    { cat "$WORK/dpkg.log"; fail "dpkg -i $program failed"; }
  version=$("$root/usr/games/$program" --version </dev/null) || fail "$program --version failed"
  [ "$(head -1 <<<"$version")" = "$program 1.0" ] || fail "$program --version: $version"
  grep -q "GPL" <<<"$version" || fail "$program --version names no licence"
  echo "$program --version: $(head -1 <<<"$version")"

  doc=$root/usr/share/doc/$program
  for file in "$doc/copyright" "$doc/changelog.Debian.gz" "$root/usr/share/man/man6/$program.6.gz" \
    "$root/usr/share/icons/hicolor/scalable/apps/$program.svg" \
    "$root/usr/share/icons/hicolor/48x48/apps/$program.png"; do
    [ -f "$file" ] || fail "$program lacks ${file#"$root"}"
  done
  grep -q "^License: GPL-3+$" "$doc/copyright" || fail "$program: the copyright file has no GPL-3+"
  if [ "$program" = marzabelquintor-sdl ]; then
    grep -q "Uni2-VGA8.psf.gz" "$doc/copyright" || fail "the font's origin is not in the copyright"
  else
    ! grep -q "Uni2-VGA8" "$doc/copyright" || fail "the terminal edition names the window's font"
  fi
  [ "$(gzip -dc "$doc/changelog.Debian.gz" | head -1 | cut -d' ' -f1-2)" = "marzabelquintor (1.0-1)" ] ||
    fail "$program: the changelog's first entry is not 1.0-1"
  desktop=$(ls "$root"/usr/share/applications/*.desktop) || fail "$program has no desktop entry"
  grep -qx "Exec=$program" "$desktop" || fail "$desktop does not start $program"
  terminal=false
  [ "$program" = marzabelquintor ] && terminal=true
  grep -qx "Terminal=$terminal" "$desktop" || fail "$desktop is not Terminal=$terminal"
  metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml) || fail "$program has no metainfo"

  if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
    echo "desktop-file-validate: $(basename "$desktop") passes"
  else
    echo "SKIPPED: desktop-file-validate is not installed (desktop-file-utils)"
  fi
  if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$metainfo" >"$WORK/appstream.log" 2>&1 ||
      { cat "$WORK/appstream.log"; fail "appstreamcli refuses $(basename "$metainfo")"; }
    echo "appstreamcli validate: $(tail -1 "$WORK/appstream.log")"
  else
    echo "SKIPPED: appstreamcli is not installed (appstream)"
  fi
  if command -v lintian >/dev/null 2>&1; then
    said=$(lintian "$deb" 2>&1 | grep -v "^running with root privileges")
    [ -z "$said" ] || fail "lintian on $(basename "$deb"): $said"
    echo "lintian: no errors, no warnings"
  else
    lintian_said="SKIPPED: lintian is not installed"
  fi

  mapfile -t files < <(dpkg --root="$root" -L "$program" | while read -r f; do
    [ -f "$root$f" ] && echo "$root$f"; done)
  [ "${#files[@]}" -ge 9 ] || fail "dpkg lists only ${#files[@]} files of $program"
  dpkg --root="$root" -r "$program" >"$WORK/dpkg.log" 2>&1 ||
    { cat "$WORK/dpkg.log"; fail "dpkg -r $program failed"; }
  for f in "${files[@]}"; do
    [ ! -e "$f" ] || fail "${f#"$root"} is still there after dpkg -r"
  done
  left=$(find "$root" -mindepth 1 -not -path "$root/var*")
  [ -z "$left" ] || fail "left after dpkg -r: $left"
  echo "removed: ${#files[@]} files gone"
done
[ -z "$lintian_said" ] || echo "$lintian_said"
echo "PASS"
