#!/usr/bin/env bash
# Compiles and links, with MinGW-w64, every source that has code of its own for Windows: the
# Windows backend of the operating-system layer and the data-file code (editors, settings, the
# atomic file replace), so that they keep building although no Windows machine runs the tests.
set -euo pipefail
root="$1"
build="${2:-$root/build}"
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
out="$build/win32-check"
mkdir -p "$out"
# The built-in settings, written as the build writes them.
cmake -DIN="$root/data/config.json" -DOUT="$out/config_defaults_text.cpp" -P "$root/scripts/tools/config_defaults.cmake"
sources=("$out/config_defaults_text.cpp" "$root"/scripts/platform/os.cpp "$root"/scripts/platform/output_worker.cpp
         "$root"/scripts/platform/recording_os.cpp "$root"/scripts/platform/*_win32.cpp
         "$root"/scripts/tools/value.cpp "$root"/scripts/tools/config*.cpp "$root"/scripts/tools/json_editors/*.cpp
         "$root"/scripts/core/clock.cpp "$root"/scripts/core/gesture.cpp "$root"/scripts/core/position.cpp "$root"/scripts/core/raw_data.cpp)
cat > "$out/main.cpp" <<'CPP'
#include "scripts/platform/os.h"
#include "scripts/tools/config.h"
#include "scripts/tools/json_editors/event_editor.h"
#include "scripts/tools/json_editors/gesture_editor.h"
#include "scripts/tools/json_editors/mode_editor.h"
int main() {
    zv::ModeEditor modes;
    modes.save();
    zv::EventEditor events;
    zv::GestureEditor gestures;
    return zv::platform::make_default_os() && zv::Config().get_int("general/camera/camera_nr") >= 0 ? 0 : 1;
}
CPP
sources+=("$out/main.cpp")
# One object per source, four at a time, then one link.
printf '%s\n' "${sources[@]}" | xargs -P4 -I{} sh -c \
  'exec "$0" -std=c++20 -Wall -Wextra -Werror -O1 -I"$1" -c "$2" -o "$3/$(echo "$2" | tr / _).o"' \
  "$cxx" "$root" {} "$out"
objects=()
for source in "${sources[@]}"; do objects+=("$out/$(echo "$source" | tr / _).o"); done
"$cxx" "${objects[@]}" -o "$out/win32_check.exe" -static -luser32 -lshell32
echo "win32 check: platform layer and data-file code compiled and linked with $cxx"
