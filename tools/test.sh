#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer trees, and runs
# every test in both. Tests that need a real window system get Xvfb with
# openbox, started here and stopped on exit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

TEST_PACKAGES=(xvfb openbox x11-utils)

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_tree build -DCMAKE_BUILD_TYPE=Release
build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DPRIMORA_SANITIZE=ON -DPRIMORA_BENCH=OFF

source "$ROOT/tools/x11.sh"
start_x11
trap stop_x11 EXIT

status=0
echo "== sanitizer build (address, undefined) =="
ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$(nproc)" || status=1
echo "== release build =="
ctest --test-dir "$ROOT/build" --output-on-failure -j "$(nproc)" || status=1
exit $status
