#!/usr/bin/env bash
# Configures and builds into build/ (Release with debug info), using every core. Arguments go to
# CMake's configure step, e.g. -DZV_BUILD_TESTS=OFF.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZV_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
