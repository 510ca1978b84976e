#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++ and runs each of them for a number of seconds (all at
# once, one process each), then prints for each: runs executed, time, crashes. Exits non-zero when
# any fuzzer crashed or failed to run.
#
#   fuzz/run.sh [seconds] [name...]     e.g. fuzz/run.sh 10, fuzz/run.sh 120 coordinate
#
# Names are the fuzz/<name>_fuzz.cpp files (default: all). Each fuzzer grows its own corpus in
# fuzz-out/<name>/corpus (git-ignored), starting from the seeds in fuzz/corpus/<name>/; its log
# is fuzz-out/<name>/log.txt and the inputs that crashed it go to fuzz-out/<name>/crashes/.
# Rerun one with: build-fuzz/fuzz/<name>_fuzz fuzz-out/<name>/crashes/<file>
set -euo pipefail

seconds=${1:-60}
shift || true
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD:-$repo/build-fuzz}
out=${FUZZ_OUT:-$repo/fuzz-out}

if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: fuzz/run.sh [seconds] [name...]" >&2
  exit 2
fi

names=("$@")
if ((${#names[@]} == 0)); then
  for source in "$repo"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    names+=("${name%_fuzz}")
  done
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh: clang++ is needed (apt-get install clang)" >&2
  exit 2
fi
# A one-line fuzzer tells whether clang can link libFuzzer here.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' \
  >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>"$probe/log"; then
  cat "$probe/log" >&2
  echo "fuzz/run.sh: clang++ cannot link libFuzzer (apt-get install libclang-rt-14-dev)" >&2
  exit 2
fi

CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DMARZA_FUZZ=ON -DMARZA_TESTS=OFF \
  -DMARZA_BENCH=OFF >/dev/null
targets=()
for name in "${names[@]}"; do targets+=("${name}_fuzz"); done
ninja -C "$build" "${targets[@]}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one fuzzer; leaves its exit status, start and end time in fuzz-out/<name>/.
run_one() {
  local name=$1 dir=$out/$1
  mkdir -p "$dir/corpus" "$dir/crashes"
  touch "$dir/started"
  date +%s.%N >"$dir/start_time"
  local status=0
  "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/crashes/" \
    "$dir/corpus" "$repo/fuzz/corpus/$name" >"$dir/log.txt" 2>&1 || status=$?
  date +%s.%N >"$dir/end_time"
  echo "$status" >"$dir/status"
}

for name in "${names[@]}"; do
  if [[ ! -x $build/fuzz/${name}_fuzz ]]; then
    echo "fuzz/run.sh: no fuzzer named $name" >&2
    exit 2
  fi
done
echo "Running ${#names[@]} fuzzers for $seconds s each: ${names[*]}"
for name in "${names[@]}"; do run_one "$name" & done
wait

failed=0
printf '%-14s %12s %8s %8s\n' fuzzer runs time crashes
for name in "${names[@]}"; do
  dir=$out/$name
  status=$(cat "$dir/status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -n 1)
  time=$(awk '{ printf "%.1fs", $1 - start }' start="$(cat "$dir/start_time")" "$dir/end_time")
  crashes=$(find "$dir/crashes" -type f -newer "$dir/started" | wc -l)
  # A fuzzer that failed without leaving an input (it could not start, say) counts as a crash.
  if ((status != 0 && crashes == 0)); then crashes=1; fi
  printf '%-14s %12s %8s %8s\n' "$name" "${runs:-?}" "$time" "$crashes"
  if ((crashes > 0)); then
    failed=$((failed + 1))
    {
      echo "--- $name failed (exit $status), log $dir/log.txt, inputs:"
      find "$dir/crashes" -type f -newer "$dir/started"
      tail -n 40 "$dir/log.txt"
    } >&2
  fi
done
echo "fuzz: $((${#names[@]} - failed)) passed, $failed failed"
((failed == 0))
