#!/usr/bin/env bash
# Runs a command inside a private network namespace, so a test can listen on port 443 and on extra
# addresses without a packet leaving this machine:
#
#   netns.sh [--host "ADDRESS NAME..."]... [--] COMMAND [ARGUMENTS...]
#
# Inside: lo is up; 198.18.0.0/15 is local (like 127.0.0.0/8, which holds the fallback and
# DNS-over-HTTPS test addresses); /etc/hosts holds only the --host lines (none by default, so even
# "localhost" does not resolve unless a test maps it); /etc/resolv.conf points at an address where
# nothing answers, so the system resolver fails quickly the way a blocked network does. A fresh test
# CA and the standard certificates (certs.py init) are made in a temporary folder:
#   NORLA_TEST_CERTS  the folder (ca.pem, server, expired, wrong-name, self-signed: .pem and .key)
#   SSL_CERT_FILE     its ca.pem, the standard way the program is told to trust it
#   SSL_CERT_DIR      an empty folder, so only the test CA and the built-in bundle are trusted
#   NORLA_NETNS       1, so a test can tell it runs in here
#   HOME, XDG_DATA_HOME  inside the temporary folder
# Exits 77 (mapped to "skipped" through CTest's SKIP_RETURN_CODE) when namespaces are unavailable.
set -euo pipefail
kit=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
skip=77

if [ "${1:-}" != "--inside" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: network tests need root to make a private network namespace (unshare --net --mount)" >&2
    exit $skip
  fi
  if ! unshare --net --mount true 2>/dev/null; then
    echo "SKIP: this machine cannot make private network namespaces (unshare --net --mount failed)" >&2
    exit $skip
  fi
  exec unshare --net --mount "$BASH" "${BASH_SOURCE[0]}" --inside "$@"
fi
shift

hosts=()
while [ $# -gt 0 ]; do
  case "$1" in
    --host) hosts+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "netns.sh: no command given" >&2; exit 2; }

# Mounts made here stay inside this namespace and vanish with it.
mount --make-rprivate / 2>/dev/null || true
ip link set lo up
ip route add local 198.18.0.0/15 dev lo

work=$(mktemp -d /tmp/norla-netns-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '%s\n' "${hosts[@]}" > "$work/hosts"
printf 'nameserver 127.0.0.9\noptions timeout:1 attempts:1\n' > "$work/resolv.conf"
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/resolv.conf" /etc/resolv.conf

mkdir -p "$work/certs" "$work/empty" "$work/home/.local/share"
python3 "$kit/certs.py" init "$work/certs"
export NORLA_TEST_CERTS="$work/certs" SSL_CERT_FILE="$work/certs/ca.pem" SSL_CERT_DIR="$work/empty"
export NORLA_NETNS=1 HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
"$@"
