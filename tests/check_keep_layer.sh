#!/bin/sh
# SPDX-License-Identifier: MIT
# What is kept between runs stays below the window: no file of keep/ includes the window's code or
# a header of Qt Gui or Qt Widgets, the kept library's link closure holds neither the window's
# library nor Qt Gui or Widgets, and a program linked with it alone needs neither at run time.
# check_keep_layer.sh SOURCE_DIR QT_GUI_HEADERS QT_WIDGETS_HEADERS PROGRAM LINKED...
set -u
source_dir=$1 gui=$2 widgets=$3 program=$4
shift 4
status=0

for file in "$source_dir"/keep/*; do
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\([^>"]*\)[>"].*/\1/p' "$file"); do
        case $header in
            window/* | QtGui/* | QtWidgets/*) bad=yes ;;
            *) bad=no
               if [ -e "$gui/$header" ] || [ -e "$widgets/$header" ]; then bad=yes; fi ;;
        esac
        if [ $bad = yes ]; then
            echo "${file#"$source_dir"/} includes $header, which is above the kept layer"
            status=1
        fi
    done
done

for library in "$@"; do
    case $library in
        zorvani_window | Qt6::Gui | Qt6::Widgets | *Qt6Gui* | *Qt6Widgets*)
            echo "zorvani_keep links $library"
            status=1 ;;
    esac
done

if readelf -d "$program" | grep -E 'NEEDED.*libQt6(Gui|Widgets)'; then
    echo "$program, linked with zorvani_keep alone, needs the libraries above"
    status=1
fi
exit $status
