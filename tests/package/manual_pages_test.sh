#!/usr/bin/env bash
# Each manual page formats without a single warning from groff (-ww: all of them) or from man, is
# indexed by whatis (its NAME line parses), has the sections a user looks for, and renders its
# options with plain ASCII hyphens, so they work when copied from the page.
#   usage: manual_pages_test.sh PAGE...   (PAGE: NAME.1, or NAME.1.gz as installed)
set -uo pipefail
export LC_ALL=C.UTF-8 MANWIDTH=100
failures=0
fail() {
    echo "FAIL $page: $*"
    failures=$((failures + 1))
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for page in "$@"; do
    [[ -s $page ]] || { fail "missing or empty"; continue; }
    if [[ $page == *.gz ]]; then # as installed: groff reads it uncompressed
        zcat "$page" >"$scratch/$(basename "$page" .gz)" || { fail "not gzip"; continue; }
        page="$scratch/$(basename "$page" .gz)"
    fi
    warnings=$(groff -ww -z -b -man -Tutf8 "$page" 2>&1) || fail "groff failed"
    [[ -z $warnings ]] || fail "groff -ww: $warnings"
    warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed"
    [[ -z $warnings ]] || fail "man --warnings: $warnings"
    name=$(basename "$page" .1)
    lexgrog "$page" | grep -q "\"$name - " || fail "whatis cannot read its NAME line: $(lexgrog "$page")"

    text=$(man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"; do
        grep -qx "$section" <<<"$text" || fail "no $section section"
    done
    grep -q -- "--version" <<<"$text" || fail "\"--version\" does not render with ASCII hyphens"
    if grep -q $'\u2010\|\u2212' <<<"$text"; then
        fail "renders a Unicode hyphen or minus where a '-' belongs: $(grep -m1 $'\u2010\|\u2212' <<<"$text")"
    fi
done

((failures == 0)) || exit 1
echo "manual pages: $# format cleanly"
