#!/bin/bash
# SPDX-License-Identifier: MIT
# check-package.sh BUILD_DIR: builds the Debian package from the build, checks its fields and
# dependencies, unpacks it into a scratch root and checks the files and that the game starts.
set -u
. "$(dirname "$0")/checks.sh"
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" > "$scratch/cpack.log" 2>&1 || {
    cat "$scratch/cpack.log"
    fail "cpack failed"
    exit 1
}
deb=$(ls "$scratch"/zorvani_*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Section Depends

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins fonts-liberation libc6; do
    echo "$depends" | tr ',' '\n' | grep -q "^ *$package\b" || {
        fail "Depends lacks $package"
        exit 1
    }
done
[ "$(dpkg-deb -f "$deb" Package)" = zorvani ] || fail "the package is not called zorvani" || exit 1

dpkg -x "$deb" "$scratch/root"
[ "$(ls "$scratch/root")" = usr ] || fail "the package installs outside /usr: $(ls "$scratch/root")" ||
    exit 1
check_tree "$scratch/root/usr" || exit 1
echo "debian package: fields, dependencies, files and start-up as expected"
