#!/usr/bin/env bash
# Installs the Debian 12 packages Zivolo needs, for one purpose:
#   scripts/install-deps.sh run    building and running the two programs
#   scripts/install-deps.sh test   that, and everything the test suite uses
# Fast when everything is present: it only asks dpkg, and calls apt-get only
# for what is missing. As a user who is not root it installs nothing and
# prints the command that installs what is missing.
set -euo pipefail

run_packages=(
  cmake ninja-build make g++ pkg-config
  libsdl2-dev libsndfile1-dev zlib1g-dev unifont
)
test_packages=(
  "${run_packages[@]}"
  clang clang-format libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-apps imagemagick sox e2fsprogs strace libxtst-dev
  openbox wmctrl x11-utils # a window manager, and xprop, for the window keys test
  pipewire pipewire-bin pipewire-pulse wireplumber pulseaudio pulseaudio-utils
  dbus-daemon weston python3-mido
  libpulse-dev # the passive recorder of the pause tests
  lintian mandoc appstream desktop-file-utils dpkg-dev fakeroot file
  man-db # man --warnings on the built man pages
  emscripten chromium # the web page and its browser tests
)
# Node.js and npm run the browser tests. A Node.js from elsewhere (NodeSource
# ships npm inside its nodejs, which conflicts with Debian's npm) serves as
# well as Debian's, so only a missing command asks for a package.
command -v node >/dev/null || test_packages+=(nodejs)
command -v npm >/dev/null || test_packages+=(npm)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *)
    echo "usage: scripts/install-deps.sh run|test" >&2
    echo "  run   what building and running Zivolo needs" >&2
    echo "  test  that, and what the test suite needs" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

install_command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  # Debian installed with a root password has no sudo; su is always there.
  echo "zivolo: missing packages: ${missing[*]}" >&2
  echo "Install them as root (it asks for the root password), then run this again:" >&2
  echo "  su -c '$install_command'" >&2
  if command -v sudo >/dev/null; then
    echo "or, where you may use sudo:" >&2
    echo "  sudo sh -c '$install_command'" >&2
  fi
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
