#!/usr/bin/env bash
# Installs what is missing, builds the normal and the sanitizer trees, and runs
# every test in both. Tests that need a real window system get Xvfb with
# openbox, started here and stopped on exit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

TEST_PACKAGES=(xvfb openbox x11-utils xdotool clang-14 libclang-rt-14-dev
    desktop-file-utils dpkg-dev file)
# What the package test checks the package with.
TEST_PACKAGES+=(lintian appstream libxml2-utils man-db)

ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_tree build -DCMAKE_BUILD_TYPE=Release
build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DPRIMORA_SANITIZE=ON -DPRIMORA_BENCH=OFF

source "$ROOT/tools/x11.sh"
start_x11
trap stop_x11 EXIT

status=0
echo "== sanitizer build (address, undefined) =="
ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$(nproc)" || status=1
if command -v clang++-14 >/dev/null; then
    echo "== fuzz smoke run (libFuzzer, address, undefined) =="
    build_tree build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DPRIMORA_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ctest --test-dir "$ROOT/build-fuzz" --output-on-failure || status=1
fi
echo "== release build =="
ctest --test-dir "$ROOT/build" --output-on-failure -j "$(nproc)" || status=1
exit $status
