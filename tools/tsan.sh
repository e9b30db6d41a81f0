#!/usr/bin/env bash
# Builds the core and event tests with ThreadSanitizer (in build-tsan/) and runs them; fails on
# any report. Not part of CI: the instrumented build takes several minutes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZV_TSAN_BUILD_DIR:-$root/build-tsan}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DZV_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j4 --target test_core test_gesture_events zv_data_link zv_test_data_link
export TSAN_OPTIONS="halt_on_error=0 suppressions=$root/tools/tsan.supp"
status=0
for tests in test_core test_gesture_events; do
  (cd "$build/tests" && "./$tests") || status=1
done
exit $status
