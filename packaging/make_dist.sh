#!/bin/sh
# Writes the release tarball OUTPUT_DIRECTORY/marzabelquintor-VERSION.tar.xz from git: the files
# of COMMIT (HEAD unless told) under marzabelquintor-VERSION/, less what .gitattributes marks
# export-ignore (debian/, which the distribution's packaging brings), and so without anything
# git does not hold (builds, compiled Python). VERSION is the one project() in CMakeLists.txt
# gives. The same commit gives the same bytes: git archive takes each file's time from the
# commit, and xz is run on one thread at a fixed level. The tarball is also Debian's orig
# tarball, as marzabelquintor_VERSION.orig.tar.xz (`make orig`).
# Usage: packaging/make_dist.sh OUTPUT_DIRECTORY [COMMIT]
set -eu
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 OUTPUT_DIRECTORY [COMMIT]" >&2; exit 64; }
out=$1
commit=${2:-HEAD}
source=$(cd "$(dirname "$0")/.." && pwd)
for tool in git xz; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "$0: $tool is missing: apt-get install $tool" >&2; exit 1; }
done
git -C "$source" rev-parse --verify -q "$commit^{commit}" >/dev/null ||
  { echo "$0: $commit is not a commit of the git repository in $source" >&2; exit 1; }
version=$(sed -n 's/^project(marzabelquintor VERSION \([0-9][0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || { echo "$0: CMakeLists.txt's project() gives no version" >&2; exit 1; }
if [ "$commit" = HEAD ] && [ -n "$(git -C "$source" status --porcelain --untracked-files=no)" ]; then
  echo "$0: note: changes not committed are not in the tarball" >&2
fi
name=marzabelquintor-$version
mkdir -p "$out"
partial=$out/.$name.tar.xz.partial
trap 'rm -f "$partial"' EXIT INT TERM
git -C "$source" -c tar.umask=0022 -c core.autocrlf=false archive --format=tar \
  --prefix="$name/" "$commit" | xz -9 -T1 -c >"$partial"
mv -f "$partial" "$out/$name.tar.xz"
echo "$out/$name.tar.xz"
