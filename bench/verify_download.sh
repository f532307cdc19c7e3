#!/usr/bin/env bash
# Download verification against sha256sum on the same 1 GiB file, in the same run, from the page cache.
# Prints seconds and MB/s of both and the peak memory of the verification.
# Targets: verify_download not slower than sha256sum; peak memory under 16 MiB whatever the file size.
# Usage: bench/verify_download.sh [size in MiB, default 1024]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mib=${1:-1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same optimisation as the default RelWithDebInfo build of the program.
g++ -std=c++20 -O2 -I"$top/entry" "$top/bench/verify_download.cpp" "$top/entry/utility/verify.cpp" \
  -lcrypto -o "$work/verify_download"

# A 64-bit x86-64 executable header followed by random bytes.
file=$work/download.bin
printf '\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x3e\x00' >"$file"
head -c 44 /dev/zero >>"$file"
head -c $((mib * 1024 * 1024 - 64)) /dev/urandom >>"$file"
size=$(stat -c %s "$file")
cat "$file" >/dev/null  # warm the page cache so both read from memory

echo "file: $size bytes"
start=$(date +%s.%N)
digest=$(sha256sum "$file" | cut -d' ' -f1)
end=$(date +%s.%N)
reference=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')
awk -v t="$reference" -v n="$size" 'BEGIN { printf "sha256sum        %8.3f s  %8.1f MB/s\n", t, n / 1e6 / t }'

"$work/verify_download" "$file" "$digest" "$size" "$reference"
if command -v /usr/bin/time >/dev/null; then
  /usr/bin/time -f "verify_download  peak memory %M KiB (/usr/bin/time)" "$work/verify_download" "$file" "$digest" "$size" \
    >/dev/null
fi
