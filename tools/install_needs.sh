#!/bin/sh
# Installs with apt-get what this machine lacks of the Debian packages that building the game
# (`build`) or building it and running every test (`test`) needs: build-essential and the
# Build-Depends of debian/control, those marked <!nocheck> only for `test`, which also takes the
# developers' own tools from tools/developer-packages. Further names are installed as well (CI's
# own tools). Not as root it goes through sudo; when neither can install, it says what to run.
# Usage: tools/install_needs.sh build|test [PACKAGE]...
set -eu
case "${1:-}" in
  build | test) purpose=$1 ;;
  *) echo "usage: $0 build|test [PACKAGE]..." >&2; exit 64 ;;
esac
shift
here=$(dirname "$0")
control=$here/../debian/control

# The entries, one a line: the Build-Depends field's, then for `test` the developers' list.
entries() {
  awk '
    /^Build-Depends:/ { field = 1; sub(/^Build-Depends:/, ""); print; next }
    field && /^#/ { next }
    field && /^[ \t]/ { print; next }
    { field = 0 }' "$control" | tr ',' '\n'
  [ "$purpose" = build ] || grep -v '^[[:space:]]*\(#\|$\)' "$here/developer-packages"
}

# Each entry's package, without version, architecture or profile: of alternatives the first,
# unless another is installed already; debhelper-compat is left to the packaging test's list.
wanted=$(entries | while IFS= read -r entry; do
    case "$entry" in *"<!nocheck>"*) [ "$purpose" = test ] || continue ;; esac
    name=$(printf '%s\n' "${entry%%|*}" | sed 's/[[(<].*//; s/:any//; s/[[:space:]]//g')
    [ -n "$name" ] && [ "$name" != debhelper-compat ] || continue
    case "$entry" in
      *"|"*)
        for other in $(printf '%s\n' "${entry#*|}" | tr '|' '\n' |
                       sed 's/[[(<].*//; s/:any//; s/[[:space:]]//g'); do
          [ "$(dpkg-query -W -f='${db:Status-Status}' "$other" 2>/dev/null || true)" = installed ] &&
            name=""
        done
        [ -n "$name" ] || continue
        ;;
    esac
    echo "$name"
  done)
missing=""
for package in build-essential $wanted "$@"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

command="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" = 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "Missing packages; as root, run: apt-get update && $command" >&2
  exit 1
fi
echo "Installing:$missing"
# A machine whose package lists were never fetched (or have aged) is updated first.
install() { $sudo env DEBIAN_FRONTEND=noninteractive $command; }
if ! ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1 || ! install; then
  $sudo apt-get update -q && install ||
    { echo "Could not install the packages; as root, run: apt-get update && $command" >&2; exit 1; }
fi
