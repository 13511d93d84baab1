#!/bin/bash
# SPDX-License-Identifier: MIT
# check-package.sh SOURCE_DIR: builds the Debian package as dpkg-buildpackage builds it, twice,
# from copies of the source in two folders at two times, and checks that the two .debs are the
# same bytes; that the tests run at build time (a few of them: make test has run them all) and
# that one failing fails the build; lintian on the binary and the source package; the fields,
# dependencies and hardening; the files, unpacked, and that the game starts. On CI (CI=true, as
# root, a machine of its own) it also installs the package with apt, starts it from its desktop
# entry, runs the autopkgtest that starts it (and sees it fail on a copy of the package whose game
# cannot start), and removes the package, leaving nothing behind.
set -u
here=$(dirname "$0")
. "$here/checks.sh"
source=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
jobs=${JOBS:-$(nproc)}
# A few tests at build time, of the replay tool and of the window offscreen.
build_tests='GoldenScript\.PrintsTheStatesOfTheRules|^SixPictures/'

# build_package DIR LOG [dpkg-buildpackage options]: the package built from a copy of the source
# in DIR, its output in LOG.
build_package() {
    local dir=$1 log=$2
    shift 2
    DEB_BUILD_OPTIONS="parallel=$jobs" ZORVANI_BUILD_TESTS=$build_tests \
        "$here/build-package.sh" "$source" "$dir" "$@" > "$log" 2>&1 || {
        tail -n 50 "$log"
        fail "dpkg-buildpackage $* in $dir failed (log above)"
    }
}

# The second build differs in all a build may leak: the folder and its depth, the time and the
# local date (26 hours apart, whatever the hour), the locale, the umask.
build_twice() {
    (umask 022 && TZ=Etc/GMT+12 LC_ALL=C.UTF-8 build_package "$scratch/one" "$scratch/one.log" -b) ||
        return 1
    (umask 002 && TZ=Pacific/Kiritimati LC_ALL=C build_package "$scratch/two/a/longer/path" \
        "$scratch/two.log" -b) || return 1
    deb=$scratch/one/zorvani_1.0.0_amd64.deb
    local name
    for name in zorvani_1.0.0_amd64.deb zorvani-dbgsym_1.0.0_amd64.deb; do
        cmp "$scratch/one/$name" "$scratch/two/a/longer/path/$name" ||
            fail "$name differs between two builds of the same source" || return 1
    done
    echo "package: $(basename "$deb"), the same bytes from two builds, as is its debug symbols'"
}

# The selected tests ran at build time; the same build fails once one of them fails: a golden
# script's expected state changed, the build done again without cleaning.
check_build_tests() {
    local tree=$scratch/one/zorvani-1.0.0 ran
    ran=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$scratch/one.log")
    grep -q '^100% tests passed, 0 tests failed out of [1-9]' "$scratch/one.log" && [ "$ran" -gt 0 ] ||
        fail "no tests ran while the package was built" || return 1
    local golden=$tree/tests/replay/golden/designed.replay
    sed -i '3s/"curScore":0,/"curScore":1,/' "$golden"
    sed -n 3p "$golden" | grep -q '"curScore":1,' || fail "$golden has no state to change" ||
        return 1
    rm -f "$tree/debian/debhelper-build-stamp"
    if (cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs" \
        ZORVANI_BUILD_TESTS='PrintsTheStatesOfTheRules/designed' \
        dpkg-buildpackage -us -uc -b -nc) > "$scratch/failing.log" 2>&1; then
        fail "the package was built although a test failed"
        return 1
    fi
    grep -q 'PrintsTheStatesOfTheRules/designed .*Failed' "$scratch/failing.log" ||
        fail "the build failed, but not for its failing test: $(tail -n 20 "$scratch/failing.log")" ||
        return 1
    echo "tests at build time: $ran ran; a failing one fails the build"
}

# The tags of lintian's info, pedantic and experimental levels that the package keeps, each with
# its reason, are the table of docs/developers.md's section "Lintian's tags that stay".
kept_tags() {
    awk '/^#+ Lintian.s tags that stay/ {on = 1; next} /^#/ {on = 0} on' \
        "$source/docs/developers.md" | sed -n 's/^| `\([a-z0-9-]*\)` |.*/\1/p'
}

# Errors and warnings fail; so does any other tag that nobody decided to keep.
check_lintian() {
    local changes=$1 tags unexpected
    tags=$(lintian --display-info --pedantic --display-experimental --tag-display-limit 0 \
        --fail-on error,warning "$changes" 2> "$scratch/lintian.log") || {
        echo "$tags"
        cat "$scratch/lintian.log"
        fail "lintian did not run or reports errors or warnings on $(basename "$changes")"
        return 1
    }
    echo "lintian $(basename "$changes"): ${tags:-no tags}"
    unexpected=$(echo "$tags" | sed -n 's/^[A-Z]: [^:]*: \([a-z0-9-]*\).*/\1/p' | sort -u |
        grep -vxF "$(kept_tags)")
    [ -z "$unexpected" ] || fail "lintian tags not kept in docs/developers.md: $unexpected"
}

check_source_package() {
    build_package "$scratch/source" "$scratch/source.log" -S || return 1
    check_lintian "$scratch/source/zorvani_1.0.0_source.changes"
}

# Whether a field of the package, such as Depends, names a package, alone or as the first of
# alternatives.
names() {
    dpkg-deb -f "$deb" "$1" | tr ',' '\n' | grep -q "^ *$2\b"
}

check_fields() {
    local package
    dpkg-deb -f "$deb" Package Version Architecture Section Depends Recommends Suggests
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

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"
}

# autopkgtest's test that starts the installed game, on the machine itself (the null runner),
# with the package given; its status.
autopkgtest_starts() {
    autopkgtest --test-name=starts --no-built-binaries "$1" "$scratch/source/zorvani_1.0.0.dsc" \
        -- null > "$scratch/autopkgtest.log" 2>&1
}

# A copy of the package whose game is cut short, as a damaged file would be: it cannot start.
broken_copy() {
    dpkg-deb -R "$deb" "$scratch/broken"
    truncate -s 4096 "$scratch/broken/usr/games/zorvani"
    dpkg-deb --root-owner-group -b "$scratch/broken" "$scratch/broken.deb" > /dev/null
}

# What the package leaves on the machine: its files and its entry in dpkg's database.
traces() {
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | while read -r file; do
        [ ! -e "$file" ] || echo "$file"
    done
    ls /var/lib/dpkg/info/zorvani.* 2> /dev/null
    dpkg-query -W -f='${db:Status-Status}\n' zorvani 2> /dev/null | grep -vx not-installed
}

check_installed() {
    local status=0 left
    [ -z "$(traces)" ] || fail "zorvani is already on this machine: $(traces)" || return 1
    apt_get install "$deb" > "$scratch/install.log" 2>&1 || {
        cat "$scratch/install.log"
        fail "the package does not install"
        return 1
    }
    check_starts /usr || status=1
    if [ "$status" -eq 0 ] && ! autopkgtest_starts "$deb"; then
        cat "$scratch/autopkgtest.log"
        fail "autopkgtest's test of the installed game fails"
        status=1
    fi
    # Removed first, so that autopkgtest installs the broken copy in its place.
    apt_get remove zorvani > /dev/null 2>&1
    if [ "$status" -eq 0 ]; then
        broken_copy
        autopkgtest_starts "$scratch/broken.deb" && status=1
        [ "$status" -eq 0 ] && grep -q '^starts *FAIL' "$scratch/autopkgtest.log" || {
            cat "$scratch/autopkgtest.log"
            fail "autopkgtest passes a package whose game cannot start"
            status=1
        }
    fi
    apt_get remove zorvani > "$scratch/remove.log" 2>&1 || {
        cat "$scratch/remove.log"
        fail "the package does not remove"
        return 1
    }
    left=$(traces)
    [ -z "$left" ] || fail "apt-get remove left behind: $left" || return 1
    return $status
}

build_twice || exit 1
check_build_tests || exit 1
check_lintian "$scratch/one/zorvani_1.0.0_amd64.changes" || exit 1
check_source_package || exit 1
check_fields || exit 1
dpkg -x "$deb" "$scratch/root"
[ "$(ls "$scratch/root")" = usr ] || fail "the package installs outside /usr: $(ls "$scratch/root")" ||
    exit 1
check_hardening "$scratch/root/usr" || exit 1
check_versions "$scratch/root/usr" || exit 1
check_tree "$scratch/root/usr" || exit 1
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    check_installed || exit 1
    echo "installed with apt, started from its desktop entry and by autopkgtest (which fails on a" \
        "copy whose game cannot start), and removed, leaving nothing behind"
fi
echo "debian package: reproducible, tested at build time, lintian, fields, dependencies," \
    "hardening, files and start-up as expected"
