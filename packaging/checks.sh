# SPDX-License-Identifier: MIT
# Checks of an installed tree (PREFIX is /usr, or the package unpacked into a folder of its own),
# for the package check. Each check prints what is wrong and returns 1.

app_id=example.zorvani.Zorvani
icon_sizes="16 24 32 48 64 128 256"
programs="games/zorvani games/zorvani-replay"
manual_pages="share/man/man1/zorvani-replay.1.gz share/man/man6/zorvani.6.gz"

expected_files() {
    local size
    {
        echo "$programs $manual_pages" | tr ' ' '\n'
        echo "share/applications/$app_id.desktop"
        echo "share/metainfo/$app_id.metainfo.xml"
        echo "share/doc/zorvani/changelog.gz"
        echo "share/doc/zorvani/copyright"
        for size in $icon_sizes; do
            echo "share/icons/hicolor/${size}x${size}/apps/zorvani.png"
        done
    } | LC_ALL=C sort
}

fail() {
    echo "FAIL: $*"
    return 1
}

check_file_list() {
    local found
    found=$(cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    [ "$found" = "$(expected_files)" ] || fail "installed files differ:
$found
expected:
$(expected_files)"
}

check_programs() {
    local program
    for program in $programs; do
        [ -x "$1/$program" ] || fail "$1/$program is not executable" || return 1
        if ldd "$1/$program" | grep -q 'not found'; then
            fail "$1/$program misses libraries: $(ldd "$1/$program" | grep 'not found')" || return 1
        fi
    done
}

# The desktop entry and the AppStream metadata are valid and name the same application.
check_desktop_entry() {
    local entry=$1/share/applications/$app_id.desktop
    local metainfo=$1/share/metainfo/$app_id.metainfo.xml
    desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry" || return 1
    grep -qx 'Exec=zorvani' "$entry" || fail "$entry does not start zorvani" || return 1
    grep -qx 'Exec=zorvani --watch-best 1' "$entry" ||
        fail "$entry has no action that watches the best game" || return 1
    grep -qx 'Icon=zorvani' "$entry" || fail "$entry does not name the icon zorvani" || return 1
    grep -qx 'Name=Zorvani' "$entry" || fail "$entry is not named Zorvani" || return 1
    grep -qx 'StartupWMClass=zorvani' "$entry" || fail "$entry does not name the window" || return 1
    # The screenshot's address is checked once the project is published; here, offline.
    appstreamcli validate --no-net --no-color "$metainfo" ||
        fail "$metainfo has errors or warnings" || return 1
    grep -q "<id>$app_id</id>" "$metainfo" || fail "$metainfo has another id" || return 1
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "$metainfo launches another desktop entry" || return 1
}

# man renders every page without a warning.
check_manual_pages() {
    local page warnings
    for page in $manual_pages; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1/$page" 2>&1 > /dev/null)
        [ -z "$warnings" ] || fail "$page: $warnings" || return 1
        gzip -t "$1/$page" || fail "$page is not compressed" || return 1
    done
}

check_copyright() {
    local copyright=$1/share/doc/zorvani/copyright
    head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$copyright is not in Debian's copyright format" || return 1
    grep -qx 'Copyright: 2026 The Zorvani developers' "$copyright" ||
        fail "$copyright names no copyright holder" || return 1
}

# A square tile of each size with the ship in its middle, crisp: enlarged, the picture keeps its
# eight colours (smoothing would blend them); at every size, no pixel is see-through.
check_icons() {
    local size icon
    for size in $icon_sizes; do
        icon=$1/share/icons/hicolor/${size}x${size}/apps/zorvani.png
        [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x${size}" ] ||
            fail "$icon is not a ${size}x${size} PNG" || return 1
        [ "$(convert "$icon" -format '%[fx:minima.a]' info:)" = 1 ] ||
            fail "$icon is not opaque" || return 1
        convert "$icon" -gravity center -crop 60%x60%+0+0 +repage -format '%[fx:maxima.r + maxima.g + maxima.b > 0.4]' info: |
            grep -qx 1 || fail "$icon shows no coloured picture in its middle" || return 1
        if [ "$size" -ge 64 ] && [ "$(identify -format '%k' "$icon")" -gt 8 ]; then
            fail "$icon is blurred: $(identify -format '%k' "$icon") colours" || return 1
        fi
    done
}

# Without a display the game still answers --help; on Qt's offscreen platform it starts and keeps
# running until it is stopped, in a data folder of the check's own rather than the user's, where
# its game, which won no prize money, is not kept and its run leaves no file behind.
check_starts() {
    local status=0 data="$scratch/data"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1/games/zorvani" --help |
        grep -q '^Usage: zorvani' || fail "$1/games/zorvani --help does not answer" || return 1
    XDG_DATA_HOME=$data QT_QPA_PLATFORM=offscreen timeout -s TERM 3 "$1/games/zorvani" ||
        status=$?
    [ "$status" -eq 124 ] || fail "$1/games/zorvani ended with status $status instead of running" ||
        return 1
    [ -d "$data/zorvani" ] && [ -z "$(ls -A "$data/zorvani")" ] ||
        fail "$1/games/zorvani left files in $data/zorvani: $(ls -A "$data/zorvani")" || return 1
    [ "$(XDG_DATA_HOME=$data "$1/games/zorvani" --scores)" = "no games kept yet" ] ||
        fail "$1/games/zorvani --scores lists a game that won no prize money"
}

check_tree() {
    check_file_list "$1" && check_programs "$1" && check_desktop_entry "$1" &&
        check_manual_pages "$1" && check_copyright "$1" && check_icons "$1" && check_starts "$1"
}
