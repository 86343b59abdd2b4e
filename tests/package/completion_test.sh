#!/usr/bin/env bash
# The bash completion of skelda-nlos as bash-completion loads it: sourced after bash-completion's
# own functions, then asked for completions the way bash asks (COMP_WORDS split at its word breaks).
#   usage: completion_test.sh COMPLETION_SCRIPT
set -uo pipefail
script=$1
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed"; exit 1; }
source "$script"
complete -p skelda-nlos >/dev/null || { echo "$script registers no completion for skelda-nlos"; exit 1; }

# Files to complete among, in a folder of their own.
cd "$(mktemp -d)" || exit 1
trap 'rm -rf "$PWD"' EXIT
mkdir recordings
touch message.json ca.pem kitchen.oni notes.txt

failures=0
# check "LINE" "EXPECTED ...": the command line up to the cursor (its last word is being completed)
# and the completions, sorted, space-separated.
check() {
    local line=$1 expected=$2
    local word -
    set -f # the words are literal, never globs
    COMP_WORDS=()
    for word in $line; do
        # "=" is one of bash's word breaks: "--device=D" reaches the function as three words.
        if [[ $word == ?*=* ]]; then
            COMP_WORDS+=("${word%%=*}" "=" "${word#*=}")
        else
            COMP_WORDS+=("$word")
        fi
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _skelda_nlos skelda-nlos "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local actual
    actual=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
    if [[ $actual != "$expected" ]]; then
        printf 'FAIL "%s": expected [%s], got [%s]\n' "$line" "$expected" "$actual"
        failures=$((failures + 1))
    fi
}

# commands, and the program's own options
check "skelda-nlos " "--help --version depth-check monitor simulate trust validate"
check "skelda-nlos de" "depth-check"
check "skelda-nlos --v" "--version"
# each command's options; --help only right after the command
check "skelda-nlos validate --" "--ack --help --json --now --stream"
check "skelda-nlos validate --json --" "--ack --json --now --stream"
check "skelda-nlos monitor --t" "--token-stdin"
check "skelda-nlos depth-check --" "--device --export --help --json"
# operands and values that are files or folders
check "skelda-nlos validate " "ca.pem kitchen.oni message.json notes.txt recordings"
check "skelda-nlos validate m" "message.json"
check "skelda-nlos depth-check --export " "ca.pem kitchen.oni message.json notes.txt recordings"
check "skelda-nlos simulate --dir " "recordings"
# --device: the named test device and .oni recordings, also as --device=VALUE
check "skelda-nlos depth-check --device " "Dummy kitchen.oni recordings"
check "skelda-nlos depth-check --device D" "Dummy"
check "skelda-nlos depth-check --device=D" "Dummy"
check "skelda-nlos simulate --scenario=no" "no-ack"
check "skelda-nlos depth-check --device Dummy --j" "--json"
# the simulator's scenarios
check "skelda-nlos simulate --scenario late" "late-ack"
check "skelda-nlos simulate --scenario test-live-" "test-live-calibrated test-live-measured"
# trust: its actions, a file after add, nothing after list or remove
check "skelda-nlos trust " "--help add list remove"
check "skelda-nlos trust r" "remove"
check "skelda-nlos trust add c" "ca.pem"
check "skelda-nlos trust add ca.pem " ""
check "skelda-nlos trust remove " ""
# values with nothing to offer: numbers, addresses, fingerprints
check "skelda-nlos validate --now " ""
check "skelda-nlos monitor --frames " ""
check "skelda-nlos monitor " ""

if ((failures > 0)); then
    echo "$failures completion(s) differ"
    exit 1
fi
echo "bash completion: every case as expected"
