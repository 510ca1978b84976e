#!/bin/sh
# Runs clang-tidy with the repository's .clang-tidy over every source that the build in
# BUILD_DIRECTORY compiles (its compile_commands.json): the game, its tests and benchmarks. Any
# finding is an error, and the status is not 0.
# Usage: tools/tidy.sh BUILD_DIRECTORY
set -eu
[ $# = 1 ] || { echo "usage: $0 BUILD_DIRECTORY" >&2; exit 64; }
source=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
[ -f "$build/compile_commands.json" ] || { echo "$0: no compile_commands.json in $build" >&2; exit 1; }
command -v run-clang-tidy >/dev/null 2>&1 || { echo "$0: run-clang-tidy is missing: apt-get install clang-tidy" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
folders="board|computer|console|dialogues|frontend|match|net|rules|scores|window|web|tests|bench"
if ! run-clang-tidy -p "$build" -j "${JOBS:-$(nproc)}" -quiet "^$source/($folders)/" >"$log" 2>&1; then
  grep -E '(warning|error):' "$log" | sed 's/\x1b\[[0-9;]*m//g' | sort -u
  echo "$0: clang-tidy has findings" >&2
  exit 1
fi
echo "clang-tidy: $(grep -c '^clang-tidy' "$log") sources, no findings"
