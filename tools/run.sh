#!/usr/bin/env bash
# Installs what is missing, builds, and starts Primora.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

ensure_packages "${BUILD_PACKAGES[@]}"
build_tree build -DCMAKE_BUILD_TYPE=Release
exec "$ROOT/build/app/primora"
