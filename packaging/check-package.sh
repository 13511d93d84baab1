#!/bin/bash
# SPDX-License-Identifier: MIT
# check-package.sh BUILD_DIR: builds the Debian package from the build, runs lintian on it, checks
# its fields, dependencies and hardening, unpacks it into a scratch root and checks the files and
# that the game starts. On CI (CI=true, as root, a machine of its own) it also installs the
# package, starts /usr/games/zorvani and removes the package again.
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
dpkg-deb -f "$deb" Package Version Architecture Section Depends Recommends Suggests

# Errors and warnings fail; so does an info tag that nobody decided to keep.
check_lintian() {
    local tags kept unexpected
    tags=$(lintian --info --display-info --no-tag-display-limit --fail-on error,warning "$deb" \
        2> "$scratch/lintian.log") || {
        echo "$tags"
        cat "$scratch/lintian.log"
        fail "lintian did not run or reports errors or warnings"
        return 1
    }
    echo "lintian: ${tags:-no tags}"
    kept=$(grep -v '^#' "$(dirname "$0")/lintian-kept-info" | awk '{print $1}')
    unexpected=$(echo "$tags" | awk '/^I: / {print $3}' | sort -u | grep -vxF "$kept" || true)
    [ -z "$unexpected" ] || fail "lintian info tags not kept in lintian-kept-info: $unexpected"
}

# Whether a field of the package, such as Depends, names a package, alone or as the first of
# alternatives.
names() {
    dpkg-deb -f "$deb" "$1" | tr ',' '\n' | grep -q "^ *$2\b"
}

check_fields() {
    local package
    for package in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins fonts-liberation libc6 \
        libpulse0 libsdl2-2.0-0 libxcb-xkb1; do
        names Depends "$package" || fail "Depends lacks $package" || return 1
    done
    # The fonts of the currency signs, which the tests paint the prize money with.
    for package in fonts-dejavu-core fonts-vlgothic; do
        names Recommends "$package" || fail "Recommends lacks $package" || return 1
    done
    # The sound plays through a server the desktop brings, or none.
    names Suggests pipewire-pulse || fail "Suggests lacks pipewire-pulse" || return 1
    [ "$(dpkg-deb -f "$deb" Package)" = zorvani ] || fail "the package is not called zorvani" ||
        return 1
    [ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package is not in games"
}

# Debian's hardening: stack protector, fortified functions, read-only relocations bound at start,
# position independent; stripped and without a RUNPATH.
check_hardening() {
    local program
    for program in $programs; do
        program=$1/$program
        readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW' || fail "$program: no bind-now" || return 1
        readelf -lW "$program" | grep -q GNU_RELRO || fail "$program: no relro" || return 1
        readelf -hW "$program" | grep -q 'Type: *DYN' || fail "$program: not PIE" || return 1
        readelf --dyn-syms -W "$program" | grep -q '__stack_chk_fail' ||
            fail "$program: no stack protector" || return 1
        readelf --dyn-syms -W "$program" | grep -q '_chk@' ||
            fail "$program: no fortified functions" || return 1
        ! readelf -d "$program" | grep -qE 'RUNPATH|RPATH' || fail "$program has a RUNPATH" ||
            return 1
        ! readelf -SW "$program" | grep -qE ' \.symtab | \.comment ' ||
            fail "$program is not stripped" || return 1
    done
}

# The changelog, the manual pages and the AppStream release all name the package's version.
check_versions() {
    local version
    version=$(dpkg-deb -f "$deb" Version)
    zcat "$1/share/doc/zorvani/changelog.gz" | head -1 | grep -q "^zorvani ($version) " ||
        fail "the changelog's latest entry is not $version" || return 1
    if zcat "$1"/share/man/man*/*.gz | grep '^\.TH' | grep -vq "\"Zorvani $version\""; then
        fail "a manual page is not of version $version"
        return 1
    fi
    grep -q "<release version=\"$version\"" "$1/share/metainfo/$app_id.metainfo.xml" ||
        fail "the AppStream metadata has no release $version"
}

check_installed() {
    apt-get -o DPkg::Lock::Timeout=300 install -y -q "$deb" > "$scratch/install.log" 2>&1 || {
        cat "$scratch/install.log"
        fail "the package does not install"
        return 1
    }
    check_starts /usr
    local status=$?
    apt-get -o DPkg::Lock::Timeout=300 purge -y -q zorvani > /dev/null 2>&1
    return $status
}

check_lintian || exit 1
check_fields || exit 1
dpkg -x "$deb" "$scratch/root"
[ "$(ls "$scratch/root")" = usr ] || fail "the package installs outside /usr: $(ls "$scratch/root")" ||
    exit 1
check_hardening "$scratch/root/usr" || exit 1
check_versions "$scratch/root/usr" || exit 1
check_tree "$scratch/root/usr" || exit 1
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    check_installed || exit 1
    echo "installed as /usr/games/zorvani, started and removed again"
fi
echo "debian package: lintian, fields, dependencies, hardening, files and start-up as expected"
