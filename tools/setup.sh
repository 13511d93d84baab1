#!/bin/sh
# SPDX-License-Identifier: MIT
# setup.sh [run|test]: installs the Debian packages that are missing, when missing.
#   run:   what building and running the game needs (make run);
#   test:  that, and what the tests, the fuzzer, the benchmarks and the package need: its build
#          by dpkg-buildpackage, its checks and its autopkgtest (make test, make package, make
#          soak, make bench).
set -eu

run_packages="
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev libxcb1-dev libxcb-xkb-dev
  libpulse-dev libsdl2-dev
  fonts-liberation
"
test_packages="$run_packages
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-vlgothic
  xvfb openbox xdotool x11-xserver-utils x11-utils xclip imagemagick
  pulseaudio pulseaudio-utils
  clang clang-format libclang-rt-14-dev
  desktop-file-utils appstream lintian man-db
  debhelper dpkg-dev autopkgtest xauth
"

case "${1:-run}" in
    run) packages=$run_packages ;;
    test) packages=$test_packages ;;
    *)
        echo "usage: $0 [run|test]" >&2
        exit 2
        ;;
esac

missing=""
for package in $packages; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
        *"install ok installed"*) ;;
        *) missing="$missing $package" ;;
    esac
done

[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
else
    sudo="sudo"
fi
# Other installs may hold apt's lock for a while; wait for it instead of failing.
apt="apt-get -o DPkg::Lock::Timeout=300"
$sudo $apt update -q
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive $apt install -y -q --no-install-recommends $missing
