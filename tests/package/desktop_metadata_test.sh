#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate with nothing to say, and the AppStream metainfo
# passes appstreamcli validate strictly (any issue above pedantic fails), without the network.
#   usage: desktop_metadata_test.sh DESKTOP_ENTRY METAINFO
set -uo pipefail
entry=$1 metainfo=$2
status=0
report=$(desktop-file-validate "$entry" 2>&1) || status=1
if [[ -n $report ]]; then
    echo "desktop-file-validate $entry:"
    echo "$report"
    status=1
fi
if ! report=$(appstreamcli validate --no-net --strict "$metainfo" 2>&1); then
    echo "appstreamcli validate $metainfo:"
    echo "$report"
    status=1
fi
# The metainfo launches the desktop entry it is installed beside.
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
if [[ $launchable != "$(basename "$entry")" ]]; then
    echo "$metainfo launches \"$launchable\", not $(basename "$entry")"
    status=1
fi
((status == 0)) && echo "desktop entry and metainfo validate"
exit $status
