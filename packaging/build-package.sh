#!/bin/bash
# SPDX-License-Identifier: MIT
# build-package.sh SOURCE_DIR OUT_DIR [dpkg-buildpackage options]: copies the game's source (the
# files git knows of, or, outside git, everything but the build folders) into
# OUT_DIR/zorvani-VERSION and runs dpkg-buildpackage -us -uc there, so that the package is built
# from a clean tree and its files land in OUT_DIR, never beside the source.
set -eu
source=$(realpath "$1")
out=$2
shift 2
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
tree=$out/zorvani-$version

copy_source() {
    if git -C "$source" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
        # Tracked and new files as they stand now; deleted ones are gone.
        (cd "$source" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do
                [ ! -e "$file" ] || printf '%s\0' "$file"
            done | tar --null -T - -cf -) | tar -xf - -C "$tree"
    else
        tar -C "$source" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$tree"
    fi
}

rm -rf "$tree"
mkdir -p "$tree"
copy_source
cd "$tree"
dpkg-buildpackage -us -uc "$@"
