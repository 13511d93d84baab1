#!/bin/bash
# SPDX-License-Identifier: MIT
# check-install.sh BUILD_DIR: installs the build into a scratch prefix and checks what lands there.
set -u
. "$(dirname "$0")/checks.sh"
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/usr" > /dev/null || fail "cmake --install failed" || exit 1
check_tree "$scratch/usr" || exit 1
echo "install tree: $(cd "$scratch/usr" && find . -type f | wc -l) files, all as expected"
