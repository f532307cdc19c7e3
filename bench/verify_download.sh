#!/usr/bin/env bash
# Download verification as a whole process against `openssl dgst -sha256` (which uses the CPU's SHA
# instructions) and against `sha256sum` (Debian's does not), on the same file from the page cache, at
# 1, 8 and 64 MiB (or the sizes in MiB given). Goal: not slower than either (ratio at most 1.0). Also
# the verification's peak memory (target under 16 MiB whatever the size).
# Usage: bench/verify_download.sh [MiB ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/common.sh"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 8 64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same optimisation as the program's build (scripts/build.sh).
g++ -std=c++20 -O2 -I"$top/entry" "$top/bench/verify_download.cpp" "$top/entry/utility/verify.cpp" \
  "$top/entry/utility/file_io.cpp" \
  -lcrypto -o "$work/verify_download"

file=$work/download.bin
digest=
ours() { elapsed "$work/verify_download" "$file" "$digest" "$(stat -c %s "$file")"; }
openssl_dgst() { elapsed openssl dgst -sha256 "$file"; }
coreutils() { elapsed sha256sum "$file"; }

for mib in "${sizes[@]}"; do
  # A 64-bit x86-64 executable header followed by random bytes.
  printf '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x3e\x00' >"$file"
  head -c 44 /dev/zero >>"$file"
  head -c $((mib * 1024 * 1024 - 64)) /dev/urandom >>"$file"
  digest=$(sha256sum "$file" | cut -d' ' -f1)
  paired "verify $mib MiB against openssl dgst -sha256" 1.0 ours openssl_dgst
  paired "verify $mib MiB against sha256sum" 1.0 ours coreutils
done
if command -v /usr/bin/time >/dev/null; then
  /usr/bin/time -f "verify_download peak memory at ${sizes[-1]} MiB: %M KiB (target under 16384 KiB)" \
    "$work/verify_download" "$file" "$digest" "$(stat -c %s "$file")" >/dev/null
fi
