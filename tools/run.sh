#!/usr/bin/env bash
# Installs what the program is built with, builds it alone (as its package is
# built: no tests, no benchmarks), and starts it. tools/test.sh does the rest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

ensure_packages "${PROGRAM_PACKAGES[@]}"
build_preset program
exec "$(preset_tree program)/app/primora"
