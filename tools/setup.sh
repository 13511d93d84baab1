#!/bin/sh
# Installs the Debian packages that building, running and testing the game need, when missing;
# with --bench, also those that make bench needs.
set -eu

packages="
  build-essential cmake pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-dejavu-core
  xvfb openbox xdotool x11-xserver-utils x11-utils imagemagick
  clang clang-format libclang-rt-14-dev
  desktop-file-utils
"
# make bench also runs Debian's xgalaga++ as a peer whose CPU use the game's is compared with.
if [ "${1:-}" = "--bench" ]; then
    packages="$packages xgalaga++"
fi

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
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=300 update -q
# shellcheck disable=SC2086
$sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends $missing
