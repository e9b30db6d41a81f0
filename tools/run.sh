#!/usr/bin/env bash
# Sets up the machine for the program alone, builds it (without tests and benchmarks) and starts it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/tools/setup.sh"
bash "$here/tools/build.sh" -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF
exec "${ZV_BUILD_DIR:-$here/build}/zelvora_api"
