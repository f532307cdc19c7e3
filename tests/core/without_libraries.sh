#!/bin/sh
# Runs a test program as on a machine without libsecret and GIO: in a mount namespace of its own, an
# empty file covers each of the two libraries, so loading one fails as loading a missing one does.
# Needs root (a mount namespace); exits 77 (skipped) without it.
set -eu
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "skipped: covering the libraries needs root and a mount namespace" >&2
  exit 77
fi
exec unshare --mount --propagation private sh -eu -c '
  # The folder of the C library the program runs with holds the system libraries of its architecture.
  folder=$(dirname "$(ldd "$1" | awk "\$1 == \"libc.so.6\" { print \$3 }")")
  empty=$(mktemp)
  for soname in libsecret-1.so.0 libgio-2.0.so.0; do
    [ -e "$folder/$soname" ] || { echo "$folder/$soname is not installed" >&2; exit 1; }
    mount --bind "$empty" "$(readlink -f "$folder/$soname")"
  done
  rm -f "$empty"
  exec "$@"' sh "$@"
