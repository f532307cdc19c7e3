#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Norla Setup needs.
# Safe to run again. It asks dpkg first and calls apt-get only for what is missing, so on a machine
# that has everything it needs neither root nor sudo (no password prompt); otherwise it needs root or
# sudo for apt-get.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libboost1.81-dev libssl-dev nlohmann-json3-dev libsdl2-dev libwayland-dev libimgui-dev libfreetype-dev libstb-dev
  libsecret-1-dev libglib2.0-dev fonts-inter ca-certificates xvfb xauth libgl1-mesa-dri mesa-utils dbus
  gnome-keyring desktop-file-utils xdotool x11-utils imagemagick libgtest-dev clang-14 libclang-rt-14-dev
  openssl python3 curl iproute2 util-linux procps zenity libglib2.0-bin
  weston acl libacl1-dev xdg-desktop-portal xdg-desktop-portal-gtk
)

# The packages of the list that dpkg does not report as installed, one a line. One dpkg-query for the
# whole list; it names the packages it knows, so an unknown one counts as missing.
missing() {
  local -A installed=()
  local name status
  while read -r name status; do
    [ "$status" = "install ok installed" ] && installed[${name%%:*}]=1
  done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
  for name in "${packages[@]}"; do
    [ -n "${installed[$name]:-}" ] || echo "$name"
  done
}

mapfile -t needed < <(missing)
[ ${#needed[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${needed[*]}" >&2
run_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "install-deps: these packages are missing and installing them needs root (or sudo): ${needed[*]}" >&2
    exit 1
  fi
}
# The package lists come first: on a fresh machine they are empty, and install would find nothing.
# DEBIAN_FRONTEND goes through env, since sudo drops the caller's environment.
if ! run_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq; then
  echo "install-deps: apt-get update failed" >&2
  exit 1
fi
run_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${needed[@]}"
