#!/usr/bin/env bash
# Fuzzes CheckLimit for as long as one likes: tools/fuzz.sh [seconds] [libFuzzer options...]
# (600 seconds unless told; for example "tools/fuzz.sh 3600 -fork=4"), in the fuzz preset's tree,
# build-fuzz. The inputs that libFuzzer finds grow build-fuzz/corpus, which later runs start
# from; the committed seeds in tests/fuzz/corpus are only read. An input that breaks a property
# is saved in build-fuzz/artifacts/ and ends the run with a non-zero status.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

seconds="${1:-600}"
[ $# -gt 0 ] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: tools/fuzz.sh [seconds] [libFuzzer options...]" >&2
    exit 2
fi

choose_clang
[ -n "$CLANG_CXX" ] || { echo "the package sources offer no clang with its runtime" >&2; exit 1; }
ensure_packages cmake ninja-build "${CLANG_PACKAGES[@]}"
build_preset fuzz -DCMAKE_CXX_COMPILER="$CLANG_CXX"

tree=$(preset_tree fuzz)
mkdir -p "$tree/corpus" "$tree/artifacts"
# Fork and job modes write their logs to the working directory.
cd "$tree"
exec "$tree/tests/fuzz/fuzz_limit_check" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -dict="$ROOT/tests/fuzz/limit_check.dict" -artifact_prefix="$tree/artifacts/" \
    -print_final_stats=1 "$@" "$tree/corpus" "$ROOT/tests/fuzz/corpus"
