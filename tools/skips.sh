# Sourced by test.sh: what the tests skipped, and why. ctest counts a test
# program that skipped some of its cases as passed, so these are read from the
# programs' own output.
#
# keep_test_log <tree> <ctest output file>: after a ctest run, adds what each
# test printed (ctest's LastTest.log, which the next run overwrites), and the
# names of the tests that ctest skipped whole, to the tree's record.
# report_skips <tree>...: prints each skipped case with its reason, or that
# nothing was skipped.

keep_test_log() {
    cat "$1/Testing/Temporary/LastTest.log" >>"$1/primora-test-output.log" 2>/dev/null
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$2" >>"$1/primora-skipped-tests.txt"
}

# forget_test_logs <tree>: before the first ctest run of the tree.
forget_test_logs() {
    rm -f "$1/primora-test-output.log" "$1/primora-skipped-tests.txt"
}

report_skips() {
    local tree lines
    echo "== skipped =="
    for tree in "$@"; do
        [ -f "$tree/primora-test-output.log" ] || continue
        # A Qt test prints "SKIP   : Class::case(row) reason"; a test skipped
        # whole says why in its last line of output.
        lines=$(awk -v skipped="$tree/primora-skipped-tests.txt" '
            BEGIN { while ((getline name < skipped) > 0) whole[name] = 1 }
            /^[0-9]+\/[0-9]+ Test: / { test = $3; last = ""; inside = 0; next }
            /^Output:$/ { inside = 1; getline; next }
            /^<end of output>$/ {
                if (test in whole) print test ": " last
                inside = 0; next
            }
            inside && /^SKIP   : / { sub(/^SKIP   : /, ""); print test ": " $0 }
            inside && NF { last = $0 }
        ' "$tree/primora-test-output.log" | sort -u)
        if [ -n "$lines" ]; then
            echo "${tree##*/}:"
            sed 's/^/  /' <<<"$lines"
        else
            echo "${tree##*/}: nothing skipped"
        fi
    done
}
