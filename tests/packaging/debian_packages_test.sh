#!/usr/bin/env bash
# The Debian packages as `make package` builds them: dpkg-buildpackage, twice, in scratch copies
# of the tree, the two builds giving the same bytes; lintian --pedantic on the source and on the
# binary packages; then for each package its Depends against the libraries its program links,
# an install with dpkg into a scratch root whose package list is this machine's (so that a
# dependency this machine lacks stops it), the installed program's --version, its hardening,
# the files it brings, desktop-file-validate and appstreamcli on them, and a removal that leaves
# nothing behind. A missing tool skips the test for a developer, and fails it where CI=true.
# Usage: debian_packages_test.sh SOURCE_DIRECTORY WINDOW_EDITION(0 or 1)
set -u
SOURCE=$(readlink -f "$1")
WINDOW=${2:-0}
# dpkg looks for ldconfig and start-stop-daemon on PATH, which for an ordinary user lacks sbin.
export PATH=$PATH:/usr/sbin:/sbin
fail() { echo "FAIL: $*"; exit 1; }
for need in dpkg-buildpackage:dpkg-dev dh:debhelper dpkg-source:dpkg-dev lintian:lintian \
  desktop-file-validate:desktop-file-utils appstreamcli:appstream hardening-check:devscripts \
  objdump:binutils; do
  tool=${need%%:*}
  command -v "$tool" >/dev/null 2>&1 && continue
  [ "${CI:-}" = true ] && fail "$tool is not installed (${need#*:}), and CI runs every check"
  echo "SKIP: $tool is not installed (apt-get install ${need#*:})"
  exit 77
done
VERSION=$(dpkg-parsechangelog -l "$SOURCE/debian/changelog" -S Version)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Two builds without the tests, each in a scratch copy of its own; the test itself is one of the
# tests the build would run.
for run in one two; do
  DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" \
    "$SOURCE/packaging/build_packages.sh" "$WORK/$run" -Pnocheck >"$WORK/build-$run.log" 2>&1 ||
    { cat "$WORK/build-$run.log"; fail "dpkg-buildpackage failed (build $run)"; }
done
programs=(marzabelquintor)
[ "$WINDOW" = 1 ] && programs+=(marzabelquintor-sdl)
for program in "${programs[@]}"; do
  for deb in "$program" "$program-dbgsym"; do
    file=${deb}_${VERSION}_$(dpkg --print-architecture).deb
    [ -f "$WORK/one/$file" ] || fail "dpkg-buildpackage made no $file"
    cmp -s "$WORK/one/$file" "$WORK/two/$file" ||
      fail "two builds of $file differ: $(sha256sum "$WORK/one/$file" "$WORK/two/$file")"
    echo "reproducible: $file, $(stat -c %s "$WORK/one/$file") bytes, the same in both builds"
  done
done
built=$(cd "$WORK/one" && ls ./*.deb | grep -vc -- -dbgsym)
[ "$built" = "${#programs[@]}" ] || fail "$built packages built, ${#programs[@]} expected"

# lintian's word on the source package and on the binary ones: no error, no warning.
judge() {
  local said
  said=$(lintian --pedantic "$1" 2>&1 | grep -v "^running with root privileges")
  grep -E '^[EW]: ' <<<"$said" && fail "lintian on $(basename "$1"): errors or warnings"
  echo "lintian --pedantic $(basename "$1"): no errors, no warnings"
  [ -z "$said" ] || sed 's/^/  /' <<<"$said"
}
upstream=${VERSION%-*}
tree=$WORK/source/marzabelquintor-$upstream
mkdir -p "$tree"
tar -C "$SOURCE" --exclude='./build*' --exclude='./obj-*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
tar -C "$WORK/source" --exclude="marzabelquintor-$upstream/debian" --sort=name -cJf \
  "$WORK/source/marzabelquintor_$upstream.orig.tar.xz" "marzabelquintor-$upstream"
(cd "$WORK/source" && dpkg-source -b "marzabelquintor-$upstream") >"$WORK/source.log" 2>&1 ||
  { cat "$WORK/source.log"; fail "dpkg-source could not build the source package"; }
judge "$WORK/source/marzabelquintor_$VERSION.dsc"
judge "$(ls "$WORK"/one/*.changes)"

# A scratch root that believes it holds what this machine holds: dpkg judges each Depends
# against this machine's packages, and the libraries the program finds are this machine's.
root=$WORK/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
for program in "${programs[@]}"; do
  deb=$WORK/one/${program}_${VERSION}_$(dpkg --print-architecture).deb
  echo "== $(basename "$deb")"
  [ "$(dpkg-deb --field "$deb" Package)" = "$program" ] || fail "$deb is not named $program"
  depends=$(dpkg-deb --field "$deb" Depends)
  echo "Depends: $depends"
  other=marzabelquintor-sdl
  [ "$program" = marzabelquintor-sdl ] && other=marzabelquintor
  [ "$WINDOW" = 0 ] || [ "$(dpkg-deb --field "$deb" Suggests)" = "$other" ] ||
    fail "$program does not suggest $other"

  # Every library the program links comes from a package it depends on.
  dpkg-deb -x "$deb" "$WORK/unpacked-$program"
  needed=$(objdump -p "$WORK/unpacked-$program/usr/games/$program" | awk '$1 == "NEEDED" { print $2 }')
  [ -n "$needed" ] || fail "$program links no library at all"
  for library in $needed; do
    path=$(ldconfig -p | awk -v l="$library" '$1 == l { print $NF; exit }')
    [ -n "$path" ] || fail "$program links $library, which this machine lacks"
    # By the file's own name: with /usr merged, dpkg may know it under /lib instead.
    real=$(readlink -f "$path")
    owner=$(dpkg -S "*/$(basename "$(dirname "$real")")/$(basename "$real")" 2>/dev/null |
      head -1 | cut -d: -f1)
    [ -n "$owner" ] || fail "no package owns $path"
    tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$owner" ||
      fail "$program links $library of $owner, but does not depend on it"
  done
  if [ "$program" = marzabelquintor ] && grep -qi sdl <<<"$depends"; then
    fail "the terminal edition depends on SDL"
  fi

  dpkg --root="$root" --force-not-root -i "$deb" >"$WORK/dpkg.log" 2>&1 ||
    { cat "$WORK/dpkg.log"; fail "dpkg -i $program failed"; }
  version=$("$root/usr/games/$program" --version </dev/null) || fail "$program --version failed"
  [ "$(head -1 <<<"$version")" = "$program $upstream" ] || fail "$program --version: $version"
  grep -q "GPL" <<<"$version" || fail "$program --version names no licence"
  echo "$program --version: $(head -1 <<<"$version")"
  # Debian's build flags: PIE, stack protector, read-only relocations bound at start...
  hardening-check --nofortify --nocfprotection --quiet "$root/usr/games/$program" ||
    fail "$program lacks some of Debian's hardening: $(hardening-check "$root/usr/games/$program")"
  echo "hardening-check: PIE, stack protector, relro, bindnow"
done
# ...and the flags of every compilation and link in the build's log (dh builds with ninja -v).
log=$(ls "$WORK"/one/*.build)
compiles=$(grep -E '^\[[0-9]+/[0-9]+\] .*-c [^ ]*/(console|rules|board|dialogues|computer|net|scores|match|frontend|window)/' "$log")
[ -n "$compiles" ] || fail "the build's log shows no compilation"
for flag in -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Werror=format-security -ffile-prefix-map=; do
  lacking=$(grep -vF -- "$flag" <<<"$compiles")
  [ -z "$lacking" ] || fail "compiled without $flag: $(head -1 <<<"$lacking")"
done
links=$(grep -E '^\[[0-9]+/[0-9]+\] .* -o marzabelquintor(-sdl)? ' "$log")
[ "$(wc -l <<<"$links")" = "${#programs[@]}" ] || fail "the build's log shows no link of each program"
grep -vq -- '-z,relro' <<<"$links" && fail "linked without -z relro: $links"
grep -vq -- '-z,now' <<<"$links" && fail "linked without -z now: $links"
echo "build flags: $(wc -l <<<"$compiles") compilations with Debian's, $(wc -l <<<"$links") links with relro and now"

for program in "${programs[@]}"; do
  deb=$WORK/one/${program}_${VERSION}_$(dpkg --print-architecture).deb
  doc=$root/usr/share/doc/$program
  for file in "$doc/copyright" "$doc/changelog.Debian.gz" "$root/usr/share/man/man6/$program.6.gz" \
    "$root/usr/share/icons/hicolor/scalable/apps/$program.svg" \
    "$root/usr/share/icons/hicolor/48x48/apps/$program.png"; do
    [ -f "$file" ] || fail "$program lacks ${file#"$root"}"
  done
  cmp -s "$doc/copyright" "$SOURCE/debian/copyright" || fail "$program's copyright file is not debian/copyright"
  [ "$(gzip -dc "$doc/changelog.Debian.gz" | head -1 | cut -d' ' -f1-2)" = "marzabelquintor ($VERSION)" ] ||
    fail "$program: the changelog's first entry is not $VERSION"
  desktop=$(ls "$root"/usr/share/applications/*"${program//-/_}".desktop) ||
    fail "$program has no desktop entry"
  grep -qx "Exec=$program --data-home --from-desktop" "$desktop" ||
    fail "$desktop does not start $program --data-home --from-desktop"
  terminal=false
  [ "$program" = marzabelquintor ] && terminal=true
  grep -qx "Terminal=$terminal" "$desktop" || fail "$desktop is not Terminal=$terminal"
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
  echo "desktop-file-validate: $(basename "$desktop") passes"
  metainfo=$(ls "$root"/usr/share/metainfo/*"${program//-/_}".metainfo.xml) ||
    fail "$program has no metainfo"
  grep -qE '<summary xml:lang="es">' "$metainfo" || fail "$metainfo has no Spanish summary"
  appstreamcli validate --no-net --pedantic "$metainfo" >"$WORK/appstream.log" 2>&1 ||
    { cat "$WORK/appstream.log"; fail "appstreamcli refuses $(basename "$metainfo")"; }
  echo "appstreamcli validate --pedantic: $(tail -1 "$WORK/appstream.log")"

  mapfile -t files < <(dpkg --root="$root" -L "$program" | while read -r f; do
    [ -f "$root$f" ] && echo "$root$f"; done)
  [ "${#files[@]}" -ge 8 ] || fail "dpkg lists only ${#files[@]} files of $program"
  dpkg --root="$root" --force-not-root -r "$program" >"$WORK/dpkg.log" 2>&1 ||
    { cat "$WORK/dpkg.log"; fail "dpkg -r $program failed"; }
  for f in "${files[@]}"; do
    [ ! -e "$f" ] || fail "${f#"$root"} is still there after dpkg -r"
  done
  echo "removed $program: ${#files[@]} files gone"
done
left=$(find "$root" -mindepth 1 -not -path "$root/var*")
[ -z "$left" ] || fail "left after dpkg -r: $left"
echo "PASS"
