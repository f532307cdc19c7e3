#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Norla Setup needs.
# Safe to run again; needs root (or sudo) because it calls apt-get.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libboost1.81-dev libssl-dev nlohmann-json3-dev libsdl2-dev libimgui-dev libfreetype-dev libstb-dev
  libsecret-1-dev libglib2.0-dev fonts-inter ca-certificates xvfb xauth libgl1-mesa-dri mesa-utils dbus
  gnome-keyring desktop-file-utils xdotool x11-utils imagemagick libgtest-dev clang-14 libclang-rt-14-dev
  openssl python3 curl iproute2 util-linux procps zenity libglib2.0-bin
)

run_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
export DEBIAN_FRONTEND=noninteractive

missing() {
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

# The package lists come first; when they cannot be refreshed, a machine that already has everything
# still goes on.
if ! run_root apt-get update -qq; then
  [ -z "$(missing)" ] && exit 0
  echo "install-deps: apt-get update failed" >&2
  exit 1
fi
mapfile -t needed < <(missing)
if [ ${#needed[@]} -gt 0 ]; then
  run_root apt-get install -y --no-install-recommends "${needed[@]}"
fi
