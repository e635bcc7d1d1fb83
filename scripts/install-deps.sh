#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Zivolo need.
# Fast when everything is present: it only asks dpkg, and calls apt-get only for
# what is missing.
set -euo pipefail

packages=(
  cmake g++ clang clang-format libclang-rt-14-dev
  libsdl2-dev unifont
  libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev pkg-config zlib1g-dev
  xvfb xauth xdotool x11-apps imagemagick sox e2fsprogs
  emscripten chromium nodejs npm # the web page and its browser tests
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "zivolo: missing packages: ${missing[*]}" >&2
  echo "Install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
