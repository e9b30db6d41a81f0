#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/tools/setup.sh"
bash "$here/tools/build.sh"
build="${ZV_BUILD_DIR:-$here/build}"
for check in "$here"/tools/checks.d/*.sh; do
  [ -e "$check" ] || continue
  bash "$check" "$here" "$build"
done
cd "$build"
ctest --output-on-failure -j"$(nproc)"
