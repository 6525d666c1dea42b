#!/usr/bin/env bash
# Runs Steinberg's validator on the bundle and judges the run by its closing summary and by what
# failed, not only by its exit code: every test must pass, except those listed, by name and error
# text, in the expected-failures file, and those must still fail in just that way.
#
# Usage: run-validator.sh VALIDATOR BUNDLE EXPECTED_FAILURES LOG [validator options, e.g. -e]
set -uo pipefail

validator="$1" bundle="$2" expected_file="$3" log="$4"
shift 4

[[ -d "$bundle" ]] || { echo "no bundle at $bundle: build QuorelLTCReader_VST3 first"; exit 1; }
mkdir -p "$(dirname "$log")"

"$validator" "$@" "$bundle" >"$log" 2>&1
status=$?
echo "validator $* exited with $status; its output is in $log"

summary=$(grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed$' "$log" | tail -n 1)
if [[ -z "$summary" ]]; then
    echo "FAIL: no Result line; the end of the output:"
    tail -n 30 "$log"
    exit 1
fi
echo "$summary"
read -r passed failed < <(sed -E 's/^Result: ([0-9]+) tests passed, ([0-9]+) tests failed$/\1 \2/' <<<"$summary")

# Each failed test as "name<TAB>error line", from the "[Name]" header before its "[XXXXXXX Failed]".
failures=$(awk '
    /^\[XXXXXXX Failed\]$/ { for (i = 1; i <= n; i++) print name "\t" errors[i]; if (n == 0) print name "\t"; next }
    /^\[Succeeded\]$/      { next }
    /^\[.*\]$/             { name = substr($0, 2, length($0) - 2); n = 0; next }
    /^ERROR: /             { errors[++n] = $0 }' "$log")

ok=1
while IFS=$'\t' read -r name error; do
    [[ -z "$name" ]] && continue
    if grep -qxF "$name"$'\t'"$error" <(grep -v '^#' "$expected_file"); then
        echo "expected failure: [$name] $error"
    else
        echo "FAIL: [$name] ${error:-failed without an error line}"
        ok=0
    fi
done <<<"$failures"

expected_count=0
while IFS=$'\t' read -r name error; do
    [[ -z "$name" || "$name" == \#* ]] && continue
    expected_count=$((expected_count + 1))
    if ! grep -qxF "$name"$'\t'"$error" <<<"$failures"; then
        echo "FAIL: [$name] no longer fails with \"$error\": remove it from $(basename "$expected_file")"
        ok=0
    fi
done <"$expected_file"

if (( passed == 0 )); then
    echo "FAIL: the validator ran no test"
    ok=0
fi
if (( failed != expected_count )); then
    echo "FAIL: $failed tests failed, $expected_count expected to"
    ok=0
fi
# The validator exits 0 exactly when nothing failed.
if (( (failed == 0) != (status == 0) )); then
    echo "FAIL: exit status $status does not match $failed failed tests"
    ok=0
fi

(( ok )) && echo "PASS" && exit 0
exit 1
