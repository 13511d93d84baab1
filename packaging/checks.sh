# SPDX-License-Identifier: MIT
# Checks of an installed tree (PREFIX is /usr or an install prefix), shared by the install and
# package tests. Each check prints what is wrong and returns 1.

expected_files="bin/zorvani
share/applications/zorvani.desktop
share/icons/hicolor/128x128/apps/zorvani.png
share/icons/hicolor/64x64/apps/zorvani.png"

fail() {
    echo "FAIL: $*"
    return 1
}

check_file_list() {
    local found
    found=$(cd "$1" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    [ "$found" = "$expected_files" ] || fail "installed files differ:
$found
expected:
$expected_files"
}

check_binary() {
    local binary=$1/bin/zorvani
    [ -x "$binary" ] || fail "$binary is not executable"
    if ldd "$binary" | grep -q 'not found'; then
        fail "$binary misses libraries: $(ldd "$binary" | grep 'not found')"
    fi
}

check_desktop_entry() {
    local entry=$1/share/applications/zorvani.desktop
    desktop-file-validate "$entry" || fail "$entry is not a valid desktop entry"
    grep -qx 'Exec=zorvani' "$entry" || fail "$entry does not start zorvani"
    grep -qx 'Icon=zorvani' "$entry" || fail "$entry does not name the icon zorvani"
    grep -qx 'Name=Zorvani' "$entry" || fail "$entry is not named Zorvani"
}

# A square tile of the right size, transparent in its round corners, with the ship in its middle.
check_icons() {
    local size icon
    for size in 64 128; do
        icon=$1/share/icons/hicolor/${size}x${size}/apps/zorvani.png
        [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x${size}" ] ||
            fail "$icon is not a ${size}x${size} PNG"
        [ "$(convert "$icon" -format '%[fx:p{0,0}.a]' info:)" = 0 ] ||
            fail "$icon has no transparent corner"
        [ "$(convert "$icon" -format '%[fx:p{w/2,h/2}.a]' info:)" = 1 ] ||
            fail "$icon is not opaque in its middle"
        convert "$icon" -gravity center -crop 60%x60%+0+0 +repage -format '%[fx:maxima.r + maxima.g + maxima.b > 0.4]' info: |
            grep -qx 1 || fail "$icon shows no coloured picture in its middle"
    done
}

# The game starts and keeps running until it is stopped (on Qt's offscreen platform).
check_starts() {
    local status=0
    QT_QPA_PLATFORM=offscreen timeout -s TERM 3 "$1/bin/zorvani" || status=$?
    [ "$status" -eq 124 ] || fail "$1/bin/zorvani ended with status $status instead of running"
}

check_tree() {
    check_file_list "$1" && check_binary "$1" && check_desktop_entry "$1" && check_icons "$1" &&
        check_starts "$1"
}
