# The stage bookkeeping of scripts/test: runs each stage, records its outcome, its time and the
# tests its trees skipped, and prints the summary at the end. Sourced; needs $stage_results, a
# directory of its own, and python3 for reading ctest's JUnit files.
# shellcheck shell=bash

stage_names=()
stage_failed=()

# run_stage NAME FUNCTION [ARGS...]: runs FUNCTION in a subshell of its own with `set -e` in
# force (a function called where its status is tested would run with it switched off, so that a
# failed build would go on to the tests), and records the outcome.
run_stage() {
    local name=$1 start status
    shift
    start=$(date +%s)
    echo "== $name" >&2
    set +e
    (
        set -e
        "$@"
    )
    status=$?
    set -e
    printf '%s\n' "$(($(date +%s) - start))" >"$stage_results/$name.time"
    stage_names+=("$name")
    if [ $status -eq 0 ]; then
        echo "== $name: passed" >&2
    else
        stage_failed+=("$name")
        echo "== $name: FAILED" >&2
    fi
}

# record_results STAGE JUNIT [KIND REASON]: adds the tests of JUNIT (ctest --output-junit) to
# STAGE's counts; those not run count as KIND tests (say "privileged") skipped for REASON when
# given, otherwise under the message each test gave when it skipped.
record_results() {
    local stage=$1 junit=$2 kind=${3:-} reason=${4:-}
    [ -f "$junit" ] || return 0
    /usr/bin/python3 - "$junit" "$kind" "$reason" "$stage_results/$stage" <<'EOF'
import sys
import xml.etree.ElementTree as ElementTree

junit, kind, fixed, prefix = sys.argv[1:5]
passed = failed = 0
with open(prefix + ".skips", "a") as skips:
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        if case.get("status") != "notrun":
            if case.find("failure") is None and case.get("status") != "fail":
                passed += 1
            else:
                failed += 1
            continue
        reason = fixed
        if not reason:
            # GoogleTest writes "FILE:LINE: Skipped", then the test's message on the next line.
            lines = (case.findtext("system-out") or "").splitlines()
            for i, line in enumerate(lines[:-1]):
                if line.endswith(": Skipped") and lines[i + 1].strip():
                    reason = lines[i + 1].strip()
                    break
            reason = reason or "no reason given"
        print(f"{kind}\t{reason}", file=skips)
with open(prefix + ".counts", "a") as counts:
    print(passed, failed, file=counts)
EOF
}

# print_summary: one line a stage (its outcome, its time, and the tests it skipped, counted by
# reason); returns 1 when any stage failed.
print_summary() {
    local name
    echo
    echo "== summary"
    for name in "${stage_names[@]}"; do
        local outcome=passed
        [[ " ${stage_failed[*]} " == *" $name "* ]] && outcome=FAILED
        printf '%-14s %-7s %5ss\n' "$name" "$outcome" "$(cat "$stage_results/$name.time")"
        if [ -s "$stage_results/$name.skips" ]; then
            sort "$stage_results/$name.skips" | uniq -c | sort -rn |
                while IFS=$'\t' read -r count_kind reason; do
                    local count kind tests=tests
                    read -r count kind <<<"$count_kind"
                    [ "$count" -eq 1 ] && tests=test
                    printf '    %s %s%s skipped: %s\n' "$count" "${kind:+$kind }" "$tests" "$reason"
                done
        fi
    done
    local passed=0 failed=0 skipped p f
    while read -r p f; do
        passed=$((passed + p)) failed=$((failed + f))
    done < <(cat "$stage_results"/*.counts 2>/dev/null || true)
    # A stage without ctest (mac, fuzz) leaves no file here.
    skipped=$({ cat "$stage_results"/*.skips 2>/dev/null || true; } | wc -l)
    echo "tests: $passed passed, $failed failed, $skipped skipped"
    if [ ${#stage_failed[@]} -gt 0 ]; then
        echo "scripts/test: failed: ${stage_failed[*]}"
        return 1
    fi
    echo "scripts/test: all ${#stage_names[@]} stages passed"
}
