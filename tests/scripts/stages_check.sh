#!/usr/bin/env bash
# stages_check.sh STAGES_SH
# Runs scripts/test's stage bookkeeping on two made-up stages, one passing with skipped tests and
# one failing half-way, and checks the summary: each stage's outcome and time, the skipped tests
# counted by reason, the failed stage named, and the failing status.
set -euo pipefail
source "$1"
stage_results=$(mktemp -d)
trap 'rm -rf "$stage_results"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# junit FILE CASES...: a ctest JUnit file; each case is NAME:STATUS[:MESSAGE], STATUS being run,
# fail or notrun.
junit() {
    local file=$1 name status message
    shift
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<testsuite name="(empty)">'
        for c in "$@"; do
            IFS=: read -r name status message <<<"$c"
            echo "<testcase name=\"$name\" classname=\"$name\" status=\"$status\">"
            case $status in
            notrun) printf '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/><system-out>[ RUN      ] %s\n/src/T.cpp:12: Skipped\n%s\n[  SKIPPED ] %s\n</system-out>\n' "$name" "$message" "$name" ;;
            fail) echo '<failure message="Failed"/><system-out>boom</system-out>' ;;
            *) echo '<system-out>ok</system-out>' ;;
            esac
            echo "</testcase>"
        done
        echo '</testsuite>'
    } >"$file"
}

work=$(mktemp -d)
trap 'rm -rf "$stage_results" "$work"' EXIT
passing() {
    junit "$work/a.xml" one:run two:run "three:notrun:root ignores directory &amp; permissions" \
        four:notrun:"needs xdotool" five:notrun:"needs xdotool"
    record_results passing "$work/a.xml"
    junit "$work/b.xml" p1:notrun:"needs root" p2:notrun:"needs root"
    record_results passing "$work/b.xml" privileged "not root"
}
failing() {
    junit "$work/c.xml" six:run seven:fail
    record_results failing "$work/c.xml"
    false
    touch "$work/after-the-failure"
}

run_stage passing passing 2>/dev/null
run_stage failing failing 2>/dev/null
set +e
summary=$(print_summary)
status=$?
set -e

[ $status -eq 1 ] || fail "summary status $status, not 1"
[ ! -e "$work/after-the-failure" ] || fail "a failing stage went on after its failure"
expect() { grep -qxE -- "$1" <<<"$summary" || fail "no line /$1/ in:"$'\n'"$summary"; }
expect 'passing +passed +[0-9]+s'
expect 'failing +FAILED +[0-9]+s'
expect '    2 tests skipped: needs xdotool'
expect '    1 test skipped: root ignores directory & permissions'
expect '    2 privileged tests skipped: not root'
expect 'tests: 3 passed, 1 failed, 5 skipped'
expect 'scripts/test: failed: failing'

# Every stage passing: status 0, and the last line says so; also when no stage ran ctest.
bare() { true; }
stage_names=() stage_failed=()
rm -f "$stage_results"/*
# summarise: the summary as scripts/test prints it, under `set -e` (which a tested command
# would switch off).
summarise() {
    set +e
    summary=$(
        set -euo pipefail
        print_summary
    )
    status=$?
    set -e
}
run_stage bare bare 2>/dev/null
summarise
[ $status -eq 0 ] || fail "a stage without tests passed, yet the summary failed: $summary"
expect 'bare +passed +[0-9]+s'
expect 'tests: 0 passed, 0 failed, 0 skipped'
run_stage passing passing 2>/dev/null
summarise
[ $status -eq 0 ] || fail "all stages passed, yet the summary failed: $summary"
[ "$(tail -n 1 <<<"$summary")" = "scripts/test: all 2 stages passed" ] || fail "last line: $summary"

[ $failures -eq 0 ] && echo "stage summary checked"
exit $((failures > 0))
