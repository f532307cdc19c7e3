#!/usr/bin/env bash
# Prints how long a whole installation of the largest release the rules allow (64 MiB) takes from
# the loopback fake service, against `curl -o` followed by `sha256sum` of the same file in the same
# run (target: the median installation within 1.3 times the median of that pair), and the peak
# memory of an installation of a 1 MiB and of a 64 MiB release (target: the same for both, under
# 48 MiB). Runs inside a private network namespace of the network test kit, so it needs root, a
# built tree (scripts/build.sh) and python3, curl and sha256sum.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${NORLA_BUILD_DIR:-$top/build}
runs=${NORLA_BENCH_RUNS:-5}
large=67108864
small=1048576

if [ -z "${NORLA_NETNS:-}" ]; then
  [ -x "$build/tests/api/api_install_bench" ] || { echo "build the tree first: scripts/build.sh" >&2; exit 2; }
  exec bash "$top/tests/support/net/netns.sh" -- bash "$0" "$@"
fi

scratch=$(mktemp -d /tmp/norla-bench-XXXXXX)
fake=
cleanup() {
  [ -n "$fake" ] && kill "$fake" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

python3 "$top/tests/api/fake_service.py" --certs "$NORLA_TEST_CERTS" --work "$scratch/fake" \
  --listen 127.0.20.1:443 --listen 127.0.20.2:443 --config '{"audience": "everyone"}' >"$scratch/fake.out" &
fake=$!
for _ in $(seq 100); do grep -q ready "$scratch/fake.out" 2>/dev/null && break; sleep 0.05; done
control=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["control"])' "$scratch/fake.out")

# Offers a release of that many bytes; prints its address on the service.
offer() {
  curl -s -d "{\"release\": {\"kind\": \"elf\", \"size\": $1}}" "http://127.0.0.1:$control/control/configure" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["url"])'
}

# One installation into a fresh home; prints "seconds peak_kib".
install_once() {
  local home="$scratch/home-$1"
  rm -rf "$home"
  mkdir -p "$home/data"
  HOME="$home" XDG_DATA_HOME="$home/data" "$build/tests/api/api_install_bench" "$home/data/Norla/launcher" |
    awk '{ print $2, $4 }'
  rm -rf "$home"
}

pair_once() {
  local file="$scratch/curl.bin" began ended
  began=$(date +%s%N)
  curl -s --cacert "$NORLA_TEST_CERTS/ca.pem" --resolve localhost:443:127.0.20.1 -o "$file" "https://localhost$1"
  sha256sum "$file" >/dev/null
  ended=$(date +%s%N)
  rm -f "$file"
  awk -v ns=$((ended - began)) 'BEGIN { printf "%.4f\n", ns / 1e9 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

url=$(offer $large)
installs=()
pairs=()
for i in $(seq "$runs"); do
  installs+=("$(install_once "$i" | awk '{ print $1 }')")
  pairs+=("$(pair_once "$url")")
done
install_median=$(printf '%s\n' "${installs[@]}" | median)
pair_median=$(printf '%s\n' "${pairs[@]}" | median)
printf 'install of a 64 MiB release, %d runs (s): %s\n' "$runs" "${installs[*]}"
printf 'curl -o and sha256sum, %d runs (s):      %s\n' "$runs" "${pairs[*]}"
awk -v a="$install_median" -v b="$pair_median" 'BEGIN {
  ratio = a / b
  printf "median install %.3f s, median pair %.3f s, ratio %.2f (target at most 1.30: %s)\n", a, b, ratio,
         ratio <= 1.3 ? "met" : "NOT met" }'

offer $small >/dev/null
small_peak=$(install_once small | awk '{ print $2 }')
offer $large >/dev/null
large_peak=$(install_once large | awk '{ print $2 }')
awk -v s="$small_peak" -v l="$large_peak" 'BEGIN {
  limit = 48 * 1024
  same = (l - s) <= 2048  # within 2 MiB: the download is streamed, never held
  printf "peak memory: 1 MiB release %.1f MiB, 64 MiB release %.1f MiB (target the same for both and under 48 MiB: %s)\n",
         s / 1024, l / 1024, (same && s < limit && l < limit) ? "met" : "NOT met" }'
