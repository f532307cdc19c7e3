#!/usr/bin/env bash
# A whole installation as a whole process (start, the session's set-up, the release query, the
# download synced to disk, verification, the maintenance tool, the desktop files, the record, exit)
# from the loopback fake service, against what a user would otherwise run on the same file from the
# same service in the same run: `curl -o`, then `openssl dgst -sha256` (the CPU's SHA instructions),
# then a sync of the file; and the same with `sha256sum`. At 1, 8 and 64 MiB. Goals against the
# openssl pair: at most 2.0 at 1 MiB, at most 0.85 at 64 MiB. Then the peak memory of an installation
# of a 1 MiB and of a 64 MiB release (target: the same for both, under 48 MiB). Runs inside a private
# network namespace of the network test kit, so it needs root, a built tree (scripts/build.sh),
# python3, curl, openssl and sha256sum.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${NORLA_BUILD_DIR:-$top/build}
source "$top/bench/common.sh"
mib=1048576

if [ -z "${NORLA_NETNS:-}" ]; then
  [ -x "$build/tests/api/api_install_bench" ] || { echo "build the tree first: scripts/build.sh" >&2; exit 2; }
  exec bash "$top/tests/support/net/netns.sh" -- bash "$0" "$@"
fi

make_scratch

python3 "$top/tests/api/fake_service.py" --certs "$NORLA_TEST_CERTS" --work "$scratch/fake" \
  --listen 127.0.20.1:443 --listen 127.0.20.2:443 --config '{"audience": "everyone"}' >"$scratch/fake.out" &
background+=" $!"
wait_ready "$scratch/fake.out"
control=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["control"])' "$scratch/fake.out")

# Offers a release of that many bytes; prints its address on the service.
offer() {
  curl -s -d "{\"release\": {\"kind\": \"elf\", \"size\": $1}}" "http://127.0.0.1:$control/control/configure" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["url"])'
}

# One installation into a fresh home; prints "seconds peak_kib" as the bench program sees them.
install_run() {
  local home="$scratch/home"
  rm -rf "$home"
  mkdir -p "$home/data"
  HOME="$home" XDG_DATA_HOME="$home/data" "$build/tests/api/api_install_bench" "$home/data/Norla/launcher"
}
url=
fetch() {
  rm -f "$scratch/curl.bin"
  curl -s --cacert "$NORLA_TEST_CERTS/ca.pem" --resolve localhost:443:127.0.20.1 -o "$scratch/curl.bin" "https://localhost$url"
}
with_openssl() { fetch && openssl dgst -sha256 "$scratch/curl.bin" && sync "$scratch/curl.bin"; }
with_sha256sum() { fetch && sha256sum "$scratch/curl.bin" && sync "$scratch/curl.bin"; }
installation() { elapsed install_run; }
openssl_pair() { elapsed with_openssl; }
sha256sum_pair() { elapsed with_sha256sum; }

# The installation copies the running program as its maintenance tool: here the bench program.
printf 'maintenance tool copied: %s bytes (the setup program itself: %s bytes)\n' \
  "$(stat -c %s "$build/tests/api/api_install_bench")" "$(stat -c %s "$build/norlasetup" 2>/dev/null || echo "?")"
for n in 1 8 64; do
  url=$(offer $((n * mib)))
  case $n in 1) goal=2.0 ;; 64) goal=0.85 ;; *) goal=- ;; esac
  paired "install $n MiB against curl -o, openssl dgst -sha256 and sync" "$goal" installation openssl_pair
  paired "install $n MiB against curl -o, sha256sum and sync" - installation sha256sum_pair
done

offer $mib >/dev/null
small_peak=$(install_run | awk '{ print $4 }')
offer $((64 * mib)) >/dev/null
large_peak=$(install_run | awk '{ print $4 }')
awk -v s="$small_peak" -v l="$large_peak" 'BEGIN {
  limit = 48 * 1024
  same = (l - s) <= 2048  # within 2 MiB: the download is streamed, never held
  printf "peak memory: 1 MiB release %.1f MiB, 64 MiB release %.1f MiB (target the same for both and under 48 MiB: %s)\n",
         s / 1024, l / 1024, (same && s < limit && l < limit) ? "met" : "NOT met" }'
