#!/usr/bin/env bash
# The engine's download as a whole process (its start, the session's set-up with the trust store,
# the download and its sync to disk, its exit) from the loopback test server, against curl fetching
# the same body from the same server, at 1, 8 and 64 MiB. Goals: at most 1.3 times curl at 1 MiB
# and at most 1.0 times curl at 64 MiB (curl alone, which does not sync); curl followed by a sync of
# its file is printed too, the like-for-like figure. Then the engine's peak memory for a 1 MiB and a
# 64 MiB download (target: the same for both, under 32 MiB) and how long a cancel takes to end a slow
# download. Runs inside a private network namespace of the network test kit, so it needs root, a
# built tree (scripts/build.sh), python3 and curl.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${NORLA_BUILD_DIR:-$top/build}
helper=$build/tests/http/http_download_bench
source "$top/bench/common.sh"
mib=1048576

if [ -z "${NORLA_NETNS:-}" ]; then
  [ -x "$helper" ] || { echo "build the tree first: scripts/build.sh" >&2; exit 2; }
  exec bash "$top/tests/support/net/netns.sh" --host "198.18.0.1 localhost" -- bash "$0" "$@"
fi

make_scratch

cat >"$scratch/config.json" <<JSON
{"events": "$scratch/events.jsonl",
 "listeners": [{"address": "198.18.0.1", "port": 443, "cert": "$NORLA_TEST_CERTS/server",
   "routes": {"/1": {"body_size": $mib}, "/8": {"body_size": $((8 * mib))}, "/64": {"body_size": $((64 * mib))},
              "/slow": {"body_size": 60000000, "chunk_size": 4096, "delay": 0.01}}}]}
JSON
python3 "$top/tests/support/net/server.py" "$scratch/config.json" >"$scratch/server.out" &
background+=" $!"
wait_ready "$scratch/server.out"

target=
size=
engine_run() {
  rm -f "$scratch/engine.bin"
  "$helper" get localhost "$target" "$size" "$scratch/engine.bin"
  [ "$(stat -c %s "$scratch/engine.bin")" -eq "$size" ] || { echo "engine download incomplete" >&2; exit 1; }
}
# curl answers "localhost" itself without /etc/hosts, hence --resolve.
curl_run() {
  rm -f "$scratch/curl.bin"
  curl -sS --resolve localhost:443:198.18.0.1 --cacert "$NORLA_TEST_CERTS/ca.pem" -o "$scratch/curl.bin" \
    "https://localhost$target"
}
curl_sync_run() { curl_run && sync "$scratch/curl.bin"; }
engine() { elapsed engine_run; }
curl_alone() { elapsed curl_run; }
curl_synced() { elapsed curl_sync_run; }

for n in 1 8 64; do
  target=/$n
  size=$((n * mib))
  case $n in 1) goal=1.3 ;; 64) goal=1.0 ;; *) goal=- ;; esac
  paired "download $n MiB (synced) against curl" "$goal" engine curl_alone
  paired "download $n MiB (synced) against curl then sync" - engine curl_synced
done
setups=()
for _ in $(seq "$runs"); do setups+=("$(engine_run | awk '{ print $6 }')"); done
printf 'of which the session set-up, once per job (s): %s\n' "${setups[*]}"

engine_once() {  # prints "seconds peak_kib"
  target=$1 size=$2
  engine_run | awk '{ print $2, $4 }'
}
small_peak=$(engine_once /1 $mib | awk '{ print $2 }')
large_peak=$(engine_once /64 $((64 * mib)) | awk '{ print $2 }')
awk -v s="$small_peak" -v l="$large_peak" 'BEGIN {
  limit = 32 * 1024
  same = (l - s) <= 1024  # within 1 MiB: the body is streamed through one buffer, never held
  printf "peak memory: 1 MiB download %.1f MiB, 64 MiB download %.1f MiB (target the same for both and under 32 MiB: %s)\n",
         s / 1024, l / 1024, (same && s < limit && l < limit) ? "met" : "NOT met" }'

cancels=()
for _ in $(seq "$runs"); do
  cancels+=("$("$helper" cancel localhost /slow "$scratch/slow-$RANDOM.bin" | awk '{ print $2 }')")
done
printf 'cancel of a slow download to return, %d runs (ms): %s (median %s; watchdog interval 25 ms)\n' \
  "$runs" "${cancels[*]}" "$(printf '%s\n' "${cancels[@]}" | median)"
