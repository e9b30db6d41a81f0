#!/usr/bin/env bash
# Sets up the machine with the test tools, builds everything and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/tools/setup.sh" --tests
bash "$here/tools/build.sh" -DZV_BUILD_TESTS=ON -DZV_BUILD_BENCH=ON
build="${ZV_BUILD_DIR:-$here/build}"
for check in "$here"/tools/checks.d/*.sh; do
  [ -e "$check" ] || continue
  bash "$check" "$here" "$build"
done
cd "$build"
ctest --output-on-failure --no-tests=error -j"$(nproc)"
