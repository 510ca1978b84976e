#!/usr/bin/env bash
# The page's sealing, run by node over libsodium's WebAssembly build, against the terminal
# edition's over Debian's libsodium: every line the same (the fixed ones hash, run CPace on the
# draft's vectors, which the terminal's lines must match, derive and seal;
# the others run a whole exchange, a wrong code and records both ways inside each program), then
# a page's side against a terminal program's over pipes, each way round: the exchange agreed and
# a record each way opened (the keys themselves are random, so only meeting shows them alike).
# Usage: page_seal_test.sh SEAL_VECTORS PAGE_BUILD_DIRECTORY
set -u
NATIVE=$1
WEB=$2
skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (CI must have it)"
    exit 1
  fi
  echo "SKIP: $1"
  exit 77
}
command -v node >/dev/null 2>&1 || skip "node is not installed"
[ -f "$WEB/seal_vectors.js" ] || skip "the page is not built (no $WEB/seal_vectors.js)"
export MARZA_SODIUM=$WEB/sodium/node_modules/libsodium-sumo/dist/modules-sumo/libsodium-sumo.js
native=$("$NATIVE") || { echo "FAIL: the terminal edition's vectors did not run"; exit 1; }
page=$(node "$WEB/seal_vectors.js") || { echo "FAIL: the page's vectors did not run"; exit 1; }
printf '%s\n' "$native"
if ! grep -Eq '^topics [0-9a-f]{32} [0-9a-f]{32}$' <<<"$native"; then
  echo "FAIL: no topics derived"
  exit 1
fi
# SHA-512 of "abc", as FIPS 180-2 gives it.
abc=ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f
if ! grep -qx "sha512 abc $abc" <<<"$native"; then
  echo "FAIL: SHA-512 is not SHA-512"
  exit 1
fi
# CPace as the draft's vectors for CPACE-RISTR255-SHA512 have it: generator, shares, ISK.
isk=b69effbf61b51d56401c0f65601abe428de8206feaaf0e32198896dcae7b35cd2b38950a39dfd5d4a79164614c2984f7daa460b588c1e80c3fa2068af7900447
for line in "cpace generator 222b6b195fe84b1652badb6f6a3ae3d24341e7306967f0b8115b40d5698c7e56" \
            "cpace Ya d6bac480f2c386c394efc7c47adb9925dcd2630b64f240c50f8d0eec482b9157" \
            "cpace Yb 3ea7e0b19560d7c0b0f5734f63b955286dfa8232b5ebe63324e2d9e7433f7258" \
            "cpace ISK $isk $isk"; do
  if ! grep -qx "$line" <<<"$native"; then
    echo "FAIL: the terminal edition's CPace is not the draft's: no line '$line'"
    exit 1
  fi
done
if [ "$(grep -c ' ok$' <<<"$native")" != 5 ]; then
  echo "FAIL: the terminal edition's own exchange failed"
  exit 1
fi
if [ "$native" != "$page" ]; then
  echo "FAIL: the page computes otherwise:"
  diff <(printf '%s\n' "$native") <(printf '%s\n' "$page")
  exit 1
fi
# Runs "$1 host" against "$2 join", each side's output the other's input; both must end well.
meet() {
  local host=$1 joiner=$2 status pid
  coproc JOINER { timeout 60 $joiner join; }
  pid=$JOINER_PID
  timeout 60 $host host <&"${JOINER[0]}" >&"${JOINER[1]}"
  status=$?
  wait "$pid" || status=1
  return "$status"
}
meet "$NATIVE" "node $WEB/seal_vectors.js" || { echo "FAIL: a page did not join a terminal host"; exit 1; }
meet "node $WEB/seal_vectors.js" "$NATIVE" || { echo "FAIL: a terminal joiner did not meet a page host"; exit 1; }
echo "PASS: the page seals as the terminal edition does, and the two meet"
