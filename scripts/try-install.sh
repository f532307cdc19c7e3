#!/usr/bin/env bash
# Walks the whole install road on this machine: installs the packages that are missing, builds the
# setup program (only the program, not the tests), starts the fake Norla service with a fresh test CA
# and runs the setup program (default build settings) against it, with a scratch home so nothing of
# yours is touched. The service host does not resolve to anything usable here, so the setup reaches
# the fake at the service's built-in addresses (127.0.20.1 and 127.0.20.2, port 443).
#
#   bash scripts/try-install.sh [--audience token|everyone|nobody] [--size BYTES]
#
#   --audience  who the fake offers the release to: "token" (default) runs the browser approval
#               first, "everyone" installs without it, "nobody" ends in "No compatible release".
#   --size      the release file's size (a real x86-64 executable padded with zeros; default 4096).
#
# The browser's part is played by a small dialog (zenity) in the bottom-right corner of the screen,
# clear of the code in the setup's window: like the real account page it asks for the code that Setup
# shows, and approves once that code is typed, or declines; without a display for it the approval is
# given after five seconds. As root the fake listens on the host's loopback; otherwise this script
# reruns itself inside a user, network and mount namespace of its own, where the setup runs in a root
# folder of its own (see private_root). The scratch home is kept afterwards and its path printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${NORLA_BUILD_DIR:-$top/build}

inside=0
if [ "${1:-}" = "--inside" ]; then
  inside=1
  shift
fi
audience=token
size=4096
while [ $# -gt 0 ]; do
  case "$1" in
    --audience) audience=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    *) echo "try-install.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$audience" in token|everyone|nobody) ;; *) echo "try-install.sh: --audience takes token, everyone or nobody" >&2; exit 2 ;; esac
case "$size" in ''|*[!0-9]*) echo "try-install.sh: --size takes a number of bytes" >&2; exit 2 ;; esac

if [ $inside -eq 0 ]; then
  "$top/scripts/install-deps.sh"
  NORLA_BUILD_DIR=$build "$top/scripts/build.sh" --program
  if [ "$(id -u)" -ne 0 ]; then
    # Port 443 and the fallback addresses are ours inside a namespace of our own; the display, the
    # session bus and the files stay reachable through their paths.
    exec unshare --user --map-root-user --net --mount "$BASH" "$0" --inside --audience "$audience" --size "$size"
  fi
else
  ip link set lo up
fi

work=$(mktemp -d /tmp/norla-try-XXXXXX)
fake_pid=
cleanup() { [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null || true; }
trap cleanup EXIT
mkdir -p "$work/bin" "$work/empty" "$work/home/.local/share"
python3 "$top/tests/support/net/certs.py" init "$work/certs"

python3 "$top/tests/api/fake_service.py" --certs "$work/certs" --work "$work/fake" \
  --listen 127.0.20.1:443 --listen 127.0.20.2:443 \
  --config "{\"audience\": \"$audience\", \"release\": {\"kind\": \"elf\", \"size\": $size, \"version\": \"1.0.0\"}}" \
  > "$work/fake.out" 2> "$work/fake.log" &
fake_pid=$!
# A fake that cannot listen (an address already taken, say) ends at once and says why on its error
# output; stop with its words instead of waiting for a ready line that never comes.
ready=0
for _ in $(seq 100); do
  grep -q ready "$work/fake.out" 2>/dev/null && { ready=1; break; }
  kill -0 "$fake_pid" 2>/dev/null || break
  sleep 0.1
done
if [ $ready -eq 0 ]; then
  if kill -0 "$fake_pid" 2>/dev/null; then
    echo "try-install: the fake service did not get ready within 10 seconds; its log is $work/fake.log" >&2
  else
    echo "try-install: the fake service could not start: $(tail -n 1 "$work/fake.log" 2>/dev/null)" >&2
  fi
  exit 1
fi
control=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["control"])' "$work/fake.out")

# The setup opens the account page through xdg-open; this one plays the browser.
{
  echo '#!/usr/bin/env bash'
  echo "control=$control"
  cat <<'SCRIPT'
page=$1
id=${page##*launcher=}
code=$(curl -s "http://127.0.0.1:$control/control/sessions" | python3 -c 'import json,sys; print(next(s["userCode"] for s in json.load(sys.stdin) if s["id"] == sys.argv[1]))' "$id")
echo "try-install: the setup opened $page (code $code)" >&2
title="Norla account page (fake)"

# A dialog opens where the desktop likes, often in the middle of the screen, over the setup's window
# and its code; it is moved to the bottom-right corner once it is shown. Through X11 only (xdotool),
# so on a Wayland desktop the dialog runs on XWayland when there is one.
to_corner() {
  command -v xdotool >/dev/null && [ -n "${DISPLAY:-}" ] || return 0
  local id= WIDTH HEIGHT screen_width screen_height
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name '^Norla account page \(fake\)$' 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && break
    sleep 0.05
  done
  [ -n "$id" ] || return 0
  eval "$(xdotool getwindowgeometry --shell "$id")"
  read -r screen_width screen_height < <(xdotool getdisplaygeometry)
  xdotool windowmove "$id" $((screen_width - WIDTH)) $((screen_height - HEIGHT))
}

# The decision, as the account page would send it: "approved" once the code that Setup shows is
# typed (spaces, hyphens and letter case aside), "denied" on Decline.
decide() {
  if ! command -v zenity >/dev/null || [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    sleep 5
    echo approved
    return
  fi
  [ -n "${DISPLAY:-}" ] && export GDK_BACKEND=x11
  local text="Approve Norla Setup?\n\nType the code that Setup shows." typed
  while :; do
    to_corner >/dev/null 2>&1 &
    typed=$(zenity --entry --title "$title" --text "$text" --width 380 --ok-label Approve \
              --cancel-label Decline 2>/dev/null) || { echo denied; return; }
    typed=$(tr -d ' -' <<<"$typed" | tr '[:lower:]' '[:upper:]')
    [ "$typed" = "$code" ] && { echo approved; return; }
    text="That is not the code that Setup shows.\n\nType the code that Setup shows."
  done
}

(
  decision=$(decide)
  curl -s -o /dev/null -d "launcher=$id&decision=$decision" "http://127.0.0.1:$control/account/decide"
  echo "try-install: the browser answered $decision" >&2
) </dev/null >/dev/null &
exit 0
SCRIPT
} > "$work/bin/xdg-open"
chmod 755 "$work/bin/xdg-open"

# Keep the display's cookie reachable once HOME moves.
if [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-/nonexistent}/.Xauthority" ]; then
  export XAUTHORITY="$HOME/.Xauthority"
fi

# Inside the user namespace every file of the real root user shows as owned by "nobody", and the
# setup refuses to install below a folder that another user owns ("Another user can change this
# folder."): "/" and /tmp among them. So there the setup runs in a root of its own, a tmpfs that is
# ours, with the system's top-level folders bound into it, a /tmp of its own holding only what it
# needs from the real one (the display's sockets, the display's cookie, a build kept there), and the
# scratch folder at /norla-try.
private_root() {
  local entry name path
  root=$work/root
  mkdir "$root"
  mount -t tmpfs -o mode=0755 norla-root "$root"
  for entry in /*; do
    name=${entry#/}
    [ "$name" = tmp ] && continue
    if [ -L "$entry" ]; then
      ln -s "$(readlink "$entry")" "$root/$name"
    elif [ -d "$entry" ]; then
      mkdir "$root/$name"
      mount --rbind "$entry" "$root/$name"
    fi
  done
  mkdir -m 1777 "$root/tmp"
  for path in /tmp/.X11-unix "${XAUTHORITY:-}" "$build"; do
    case $path in /tmp/?*) ;; *) continue ;; esac
    [ -e "$path" ] || continue
    mkdir -p "$root$(dirname "$path")"
    if [ -d "$path" ]; then mkdir "$root$path"; else : > "$root$path"; fi
    mount --bind "$path" "$root$path"
  done
  mkdir "$root/norla-try"
  mount --bind "$work" "$root/norla-try"
}
place=$work
run_setup=()
if [ $inside -eq 1 ]; then
  private_root
  run_setup=(unshare --root "$root")
  place=/norla-try
fi

echo "try-install: fake service ready (audience $audience, release of $size bytes); scratch home $work/home"
status=0
"${run_setup[@]}" env HOME="$place/home" XDG_DATA_HOME="$place/home/.local/share" PATH="$place/bin:$PATH" \
  SSL_CERT_FILE="$place/certs/ca.pem" SSL_CERT_DIR="$place/empty" "$build/norlasetup" || status=$?
echo "try-install: the setup exited with $status; what it installed is under $work/home/.local/share/Norla"
echo "try-install: the service saw:"
curl -s "http://127.0.0.1:$control/control/requests" | python3 -c '
import json, sys
for r in json.load(sys.stdin):
    auth = "with token" if any(n.lower() == "authorization" for n, _ in r["headers"]) else ""
    print("  %s %s %s" % (r["method"], r["target"][:90], auth))'
exit $status
