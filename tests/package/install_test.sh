#!/usr/bin/env bash
# The package as a user meets it. On a fresh Debian root (mmdebstrap, from the same package
# sources as this machine) in a private mount namespace, so nothing of this machine's own
# installation is touched: `apt-get install ./skelda-nlos_*.deb` must pull every run-time
# dependency (Recommends left out: Depends alone must do); then, from the installed paths, both
# programs' --version, validate on an installed example, depth-check on OpenNI2's Dummy device for a
# few seconds and its usage check, the monitor offscreen and on a virtual X display with its window
# title; the installed desktop entry, metainfo, manual pages, completion and copyright are checked
# with this machine's tools; `apt-get remove`, then purge, must leave none of the package's files
# and, once its dependencies are autoremoved, no file the installation added.
#   usage: install_test.sh BUILD_DIR VERSION_ENV    (ctest label Package; exit 77: skipped)
set -euo pipefail

say() { printf 'install test: %s\n' "$*"; }
fail() {
    say "FAILED: $*"
    exit 1
}

if [[ ${1-} == --in-namespace ]]; then
    inside=1
    shift
else
    inside=0
fi
build=$(cd "$1" && pwd)
version_env=$2
here=$(cd "$(dirname "$0")" && pwd)

# ---- outside: preconditions, the fresh root, then the rest in a mount namespace of its own -------
if ((inside == 0)); then
    if [[ $(id -u) != 0 ]]; then
        say "skipped: making a Debian root and entering it needs root (CI runs as root); run scripts/test as root"
        exit 77
    fi
    for tool in mmdebstrap unshare chroot dpkg-deb Xvfb xwininfo desktop-file-validate appstreamcli man groff; do
        command -v "$tool" >/dev/null || fail "$tool is missing; scripts/setup installs it"
    done
    # shellcheck source=/dev/null
    source "$version_env"
    deb="$build/skelda-nlos_${SKELDA_PACKAGE_VERSION}_amd64.deb"
    [[ -f $deb ]] || fail "no $deb for this build; scripts/package makes it"
    [[ $(dpkg-deb -f "$deb" Version) == "$SKELDA_PACKAGE_VERSION" ]] || fail "$deb is not of version $SKELDA_PACKAGE_VERSION"

    # A minimal Debian root (essential packages and apt) of this machine's release, from its package
    # sources; kept for a day beside the build, so a rerun skips making it again.
    # shellcheck source=/dev/null
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
    sources=()
    [[ -s /etc/apt/sources.list ]] && grep -q '^deb' /etc/apt/sources.list && sources+=(/etc/apt/sources.list)
    for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] && sources+=("$file")
    done
    ((${#sources[@]} > 0)) || fail "this machine has no apt sources to make a Debian root from"
    # and apt's settings for reaching them (proxies, a mirror's validity rules), kept in the root
    aptopts=()
    for file in /etc/apt/apt.conf.d/*; do
        [[ -f $file ]] && grep -q 'Acquire::' "$file" && aptopts+=("--aptopt=$file")
    done
    base="$build/install-test-base-$suite.tar"
    if [[ ! -f $base || -n $(find "$base" -mmin +1440) ]]; then
        say "making a fresh Debian $suite root (mmdebstrap)"
        rm -f "$base"
        mmdebstrap --quiet --mode=root --variant=apt --format=tar "${aptopts[@]}" "$suite" "$base.new" "${sources[@]}" \
            || fail "mmdebstrap could not make a Debian $suite root"
        mv "$base.new" "$base"
    fi

    work=$(mktemp -d "$build/install-test.XXXXXX")
    status=0
    unshare --mount --propagation private -- bash "$0" --in-namespace "$build" "$version_env" "$work" "$base" \
        "$deb" || status=$?
    # The namespace's mounts ended with it; refuse to delete through one that did not.
    if findmnt -rn -o TARGET | grep -q "^$work"; then
        fail "mounts under $work outlived the test; left in place"
    fi
    rm -rf "$work"
    exit $status
fi

# ---- inside the mount namespace ------------------------------------------------------------------
work=$3 base=$4 deb=$5
# shellcheck source=/dev/null
source "$version_env"
root="$work/root"
mkdir -p "$root"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf" # apt reaches the package sources as this machine does
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mkdir -p "$root/tmp/.X11-unix" /tmp/.X11-unix "$build/install-test-archives/partial"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
# Downloaded packages are kept beside the build between runs (not part of the comparison below).
mount --bind "$build/install-test-archives" "$root/var/cache/apt/archives"
xvfb_pid=""
trap '[[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null; true' EXIT

# Commands in the root with a clean environment; the programs run with a throwaway home.
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
as_user() {
    in_root HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/home/runtime XDG_CONFIG_HOME=/tmp/home/config \
        XDG_DATA_HOME=/tmp/home/data XDG_CACHE_HOME=/tmp/home/cache "$@"
}
# Every path of the root but the ones that change on their own (apt's and dpkg's state, caches,
# logs, temporary files) and the mounted ones.
file_list() {
    in_root find / -xdev \( -path /tmp -o -path /var/tmp -o -path /var/cache -o -path /var/log \
        -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /run \) -prune -o -print | sort
}

in_root apt-get update -qq || fail "apt-get update in the fresh root"
file_list >"$work/before"
package_file="/tmp/$(basename "$deb")"
cp "$deb" "$root$package_file"
say "apt-get install $package_file (Depends only) in the fresh root"
in_root apt-get install -y -qq --no-install-recommends "$package_file" >"$work/install.log" 2>&1 \
    || fail "apt-get install: $(tail -20 "$work/install.log")"
say "pulled $(grep -c '^Setting up' "$work/install.log") packages"
in_root dpkg-query -L skelda-nlos | sort >"$work/ours"
mkdir -p "$root/tmp/home/runtime" && chmod 700 "$root/tmp/home/runtime"

failures=0
check() { # check DESCRIPTION COMMAND...: counts a failure with the description
    local what=$1
    shift
    if ! "$@"; then
        say "FAIL: $what"
        failures=$((failures + 1))
    fi
}
# expect_run WHAT STATUS STDOUT_PATTERN STDERR_PATTERN -- COMMAND...: the command in the root as the
# user, its exit status and both outputs (grep -E patterns; empty: no expectation).
expect_run() {
    local what=$1 expected=$2 out_pattern=$3 err_pattern=$4
    shift 5
    local status=0
    as_user "$@" >"$work/out" 2>"$work/err" || status=$?
    if [[ $status != "$expected" ]] || { [[ -n $out_pattern ]] && ! grep -Eq -- "$out_pattern" "$work/out"; } ||
        { [[ -n $err_pattern ]] && ! grep -Eq -- "$err_pattern" "$work/err"; }; then
        say "FAIL: $what: exit $status (expected $expected)"
        sed 's/^/  out: /' "$work/out" | head -20
        sed 's/^/  err: /' "$work/err" | head -20
        failures=$((failures + 1))
    fi
}

# ---- the CLI from /usr/bin ----------------------------------------------------------------------
check "skelda-nlos is /usr/bin/skelda-nlos" test "$(in_root sh -c 'command -v skelda-nlos')" = /usr/bin/skelda-nlos
label=$(sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$SKELDA_VERSION_LABEL")
expect_run "skelda-nlos --version" 0 "^skelda-nlos $label\$" "" -- skelda-nlos --version
examples=/usr/share/doc/skelda-nlos/examples
expect_run "validate accepts the installed synthetic example" 0 "^accepted envelope session=demo-session-1 " "" -- \
    skelda-nlos validate --now 1767225600000 "$examples/synthetic-envelope.json"
expect_run "validate rejects the installed rejected example" 1 "^Frame failed validation for tracks.confidence.\$" "" \
    -- skelda-nlos validate --now 1767225600000 "$examples/rejected-envelope.json"
# OpenNI2's Dummy driver from the installed libopenni2-0, a few seconds, then Ctrl-C: cancelled (1),
# the diagnostic on standard output with this build's version.
expect_run "depth-check on the Dummy device, cancelled after a few seconds" 1 \
    "\"appVersion\": \"$label\"" "Depth camera: Dummy \\(OpenNI2 test device\\)" -- \
    timeout --preserve-status -s INT 6 skelda-nlos depth-check --device Dummy --json
check "the cancelled run's diagnostic says cancelled" grep -q '"completionStatus": "cancelled"' "$work/out"
expect_run "depth-check usage check" 2 "" "usage: skelda-nlos depth-check" -- skelda-nlos depth-check --device

# ---- the monitor from /usr/bin --------------------------------------------------------------------
expect_run "skelda-nlos-monitor --version (no display)" 0 "^skelda-nlos-monitor $label\$" "" -- \
    skelda-nlos-monitor --version
expect_run "skelda-nlos-monitor --help (no display)" 0 "^usage: skelda-nlos-monitor " "" -- skelda-nlos-monitor --help
# Offscreen it loads its whole screen (every QML module) and keeps running, saying nothing.
expect_run "the monitor keeps running offscreen" 124 "" "" -- \
    env QT_QPA_PLATFORM=offscreen timeout 8 skelda-nlos-monitor --depth-device Dummy
check "the monitor offscreen printed nothing: $(head -5 "$work/err")" test ! -s "$work/err"
# On a virtual X display (this machine's Xvfb) its window is mapped with its title.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&"$display_fd" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
as_user env DISPLAY=":$display" QT_QPA_PLATFORM=xcb skelda-nlos-monitor --depth-device Dummy \
    >"$work/monitor.out" 2>"$work/monitor.err" &
monitor_pid=$!
titled=0
for _ in $(seq 1 60); do
    if xwininfo -display ":$display" -root -tree 2>/dev/null | grep -q '"Skelda NLOS"'; then
        titled=1
        break
    fi
    kill -0 "$monitor_pid" 2>/dev/null || break
    sleep 0.5
done
check "the monitor's window \"Skelda NLOS\" appeared on the X display: $(head -5 "$work/monitor.err")" test "$titled" = 1
kill -TERM "$monitor_pid" 2>/dev/null || true
wait "$monitor_pid" 2>/dev/null || true
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# ---- the installed files, with this machine's tools ------------------------------------------------
check "desktop entry and metainfo validate" bash "$here/desktop_metadata_test.sh" \
    "$root/usr/share/applications/skelda-nlos-monitor.desktop" "$root/usr/share/metainfo/org.brinor.SkeldaNLOS.metainfo.xml"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$root/usr/share/applications/skelda-nlos-monitor.desktop")
icon_name=$(sed -n 's/^Icon=//p' "$root/usr/share/applications/skelda-nlos-monitor.desktop")
check "the desktop entry's Exec is an installed program" test -x "$root/usr/bin/$exec_name"
check "the desktop entry's Icon is installed" test -f "$root/usr/share/icons/hicolor/scalable/apps/$icon_name.svg"
check "the installed manual pages format cleanly" bash "$here/manual_pages_test.sh" \
    "$root/usr/share/man/man1/skelda-nlos.1.gz" "$root/usr/share/man/man1/skelda-nlos-monitor.1.gz"
check "the installed completion completes" bash "$here/completion_test.sh" \
    "$root/usr/share/bash-completion/completions/skelda-nlos"
copyright="$root/usr/share/doc/skelda-nlos/copyright"
for licence in "Files: Outfit-" "Files: JetBrainsMono-" "License: OFL-1.1" "Material Symbols" "License: Apache-2.0" \
    "/usr/share/common-licenses/Apache-2.0" "License: MIT"; do
    check "the copyright file names \"$licence\"" grep -qF "$licence" "$copyright"
done
check "no maintainer scripts" test -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'inst$|rm$')"

# ---- remove, purge, autoremove --------------------------------------------------------------------
in_root apt-get remove -y -qq skelda-nlos >"$work/remove.log" 2>&1 || fail "apt-get remove: $(tail -20 "$work/remove.log")"
left=()
while read -r path; do
    [[ -e $root$path && ! -d $root$path ]] && left+=("$path")
done <"$work/ours"
check "apt-get remove took every file of the package: ${left[*]}" test "${#left[@]}" = 0
# With no configuration files, removing already forgets the package; purge whatever dpkg kept.
if [[ -n $(in_root dpkg-query -W -f='${db:Status-Abbrev}' skelda-nlos 2>/dev/null | tr -d ' ') ]]; then
    in_root apt-get purge -y -qq skelda-nlos >"$work/purge.log" 2>&1 || fail "apt-get purge: $(tail -20 "$work/purge.log")"
fi
check "purged: dpkg no longer knows skelda-nlos" \
    test -z "$(in_root dpkg-query -W -f='${db:Status-Abbrev}' skelda-nlos 2>/dev/null | tr -d ' ')"
in_root apt-get autoremove -y -qq --purge >"$work/autoremove.log" 2>&1 || fail "apt-get autoremove"
file_list >"$work/after"
comm -13 "$work/before" "$work/after" >"$work/added"
check "nothing the installation added is left ($(wc -l <"$work/added") paths): $(head -20 "$work/added" | paste -sd ' ')" \
    test ! -s "$work/added"
check "nothing named after skelda is left" test -z "$(grep -i skelda "$work/after")"

if ((failures > 0)); then
    say "$failures check(s) failed"
    exit 1
fi
say "installed, used and removed $(basename "$deb") cleanly"
