#!/bin/sh
# Builds the Debian packages of this tree with `dpkg-buildpackage -us -uc -b` in a scratch copy of
# it, so that nothing is written into the tree or beside it, and moves the .deb files with their
# .changes, .buildinfo and the build's log (.build) into OUTPUT_DIRECTORY. Further arguments go to dpkg-buildpackage (as
# -Pnocheck); DEB_BUILD_OPTIONS is passed on.
# Usage: packaging/build_packages.sh OUTPUT_DIRECTORY [DPKG_BUILDPACKAGE_ARGUMENT]...
set -eu
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT_DIRECTORY [DPKG_BUILDPACKAGE_ARGUMENT]..." >&2; exit 64; }
out=$1
shift
source=$(cd "$(dirname "$0")/.." && pwd)
for tool in dpkg-buildpackage dpkg-parsechangelog; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "$0: $tool is missing: apt-get install dpkg-dev debhelper" >&2; exit 1; }
done
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
mkdir -p "$out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/marzabelquintor-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
tree=$scratch/marzabelquintor-${version%-*}
mkdir "$tree"

# The files as they are now, committed or not, less what git ignores (the build folders); a tree
# without git is copied less its build folders.
if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -C "$tree" -xf -
else
  tar -C "$source" --exclude='./build*' --exclude='./obj-*' --exclude='./.git' -cf - . |
    tar -C "$tree" -xf -
fi

if ! (cd "$tree" && dpkg-buildpackage -us -uc -b "$@") >"$scratch/build.log" 2>&1; then
  tail -40 "$scratch/build.log" >&2
  echo "$0: dpkg-buildpackage failed" >&2
  exit 1
fi
grep -E '^dpkg-deb: building package' "$scratch/build.log" || true
mv -f "$scratch/build.log" "$out/marzabelquintor_${version}_$(dpkg --print-architecture).build"
for file in "$scratch"/*.deb "$scratch"/*.ddeb "$scratch"/*.changes "$scratch"/*.buildinfo; do
  [ -e "$file" ] && mv -f "$file" "$out/"
done
ls "$out"/*_"$version"_*.deb
