#!/usr/bin/env bash
# Prints the engine's download throughput for the largest release the rules allow (64 MiB) from the
# loopback test server, against curl fetching the same file from the same server in the same run
# (target: the engine's median at least 90 % of curl's; also against curl plus a sync of its file, as
# the engine syncs its download before it reports success; the session's set-up, once per job, is
# printed apart), the engine's peak memory for a 1 MiB and a
# 64 MiB download (target: the same for both, under 32 MiB), and how long a cancel takes to end a
# slow download. Runs inside a private network namespace of the network test kit, so it needs root,
# a built tree (scripts/build.sh), python3 and curl.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${NORLA_BUILD_DIR:-$top/build}
helper=$build/tests/http/http_download_bench
runs=${NORLA_BENCH_RUNS:-5}
large=67108864
small=1048576

if [ -z "${NORLA_NETNS:-}" ]; then
  [ -x "$helper" ] || { echo "build the tree first: scripts/build.sh" >&2; exit 2; }
  exec bash "$top/tests/support/net/netns.sh" --host "198.18.0.1 localhost" -- bash "$0" "$@"
fi

scratch=$(mktemp -d /tmp/norla-bench-XXXXXX)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

cat >"$scratch/config.json" <<JSON
{"events": "$scratch/events.jsonl",
 "listeners": [{"address": "198.18.0.1", "port": 443, "cert": "$NORLA_TEST_CERTS/server",
   "routes": {"/large": {"body_size": $large}, "/small": {"body_size": $small},
              "/slow": {"body_size": 60000000, "chunk_size": 4096, "delay": 0.01}}}]}
JSON
python3 "$top/tests/support/net/server.py" "$scratch/config.json" >"$scratch/server.out" &
server=$!
for _ in $(seq 100); do grep -q ready "$scratch/server.out" 2>/dev/null && break; sleep 0.05; done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

engine_once() {  # prints "seconds peak_kib setup_seconds"
  rm -f "$scratch/engine.bin"
  "$helper" get localhost "$1" "$2" "$scratch/engine.bin" | awk '{ print $2, $4, $6 }'
  [ "$(stat -c %s "$scratch/engine.bin")" -eq "$2" ] || { echo "engine download incomplete" >&2; exit 1; }
  rm -f "$scratch/engine.bin"
}

# curl answers "localhost" itself without /etc/hosts, hence --resolve. The engine syncs a finished
# download to disk before it reports success; curl does not, so each curl run is also given the time
# a sync of its file takes right afterwards (the sync alone, not the start of another process), for a
# like-for-like figure next to the target's plain one.
curl_once() {  # prints "seconds seconds_with_sync"
  local took began ended
  rm -f "$scratch/curl.bin"
  took=$(curl -sS --resolve localhost:443:198.18.0.1 --cacert "$NORLA_TEST_CERTS/ca.pem" -o "$scratch/curl.bin" \
    -w '%{time_total}' "https://localhost$1")
  began=$(date +%s%N)
  sync "$scratch/curl.bin"
  ended=$(date +%s%N)
  awk -v t="$took" -v ns=$((ended - began)) 'BEGIN { printf "%s %.4f\n", t, t + ns / 1e9 }'
  rm -f "$scratch/curl.bin"
}

engine=()
setups=()
curls=()
synced=()
for _ in $(seq "$runs"); do
  line=$(engine_once /large $large)
  read -r seconds _ setup <<<"$line"
  engine+=("$seconds")
  setups+=("$setup")
  read -r plain with_sync < <(curl_once /large)
  curls+=("$plain")
  synced+=("$with_sync")
done
engine_median=$(printf '%s\n' "${engine[@]}" | median)
curl_median=$(printf '%s\n' "${curls[@]}" | median)
synced_median=$(printf '%s\n' "${synced[@]}" | median)
printf 'engine (synced), 64 MiB, %d runs (s): %s\n' "$runs" "${engine[*]}"
printf 'engine session set-up, once per job (s): %s\n' "${setups[*]}"
printf 'curl,            64 MiB, %d runs (s): %s\n' "$runs" "${curls[*]}"
printf 'curl then sync,  64 MiB, %d runs (s): %s\n' "$runs" "${synced[*]}"
awk -v e="$engine_median" -v c="$curl_median" -v s="$synced_median" -v n=$large 'BEGIN {
  et = n / e / 1048576; ct = n / c / 1048576; st = n / s / 1048576; share = 100 * et / ct
  printf "median throughput: engine %.1f MiB/s, curl %.1f MiB/s, engine at %.0f %% of curl (target at least 90 %%: %s)\n",
         et, ct, share, (share >= 90) ? "met" : "NOT met"
  printf "like for like: curl then sync %.1f MiB/s, engine at %.0f %% of it\n", st, 100 * et / st }'

small_peak=$(engine_once /small $small | awk '{ print $2 }')
large_peak=$(engine_once /large $large | awk '{ print $2 }')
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
