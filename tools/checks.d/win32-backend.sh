#!/usr/bin/env bash
# Compiles and links the Windows backend of the operating-system layer with MinGW-w64, so that
# it keeps building although no Windows machine runs the tests.
set -euo pipefail
root="$1"
build="${2:-$root/build}"
cxx=x86_64-w64-mingw32-g++-posix
command -v "$cxx" >/dev/null || cxx=x86_64-w64-mingw32-g++
out="$build/win32-check"
mkdir -p "$out"
sources=("$root"/scripts/platform/os.cpp "$root"/scripts/platform/output_worker.cpp
         "$root"/scripts/platform/recording_os.cpp "$root"/scripts/platform/*_win32.cpp)
cat > "$out/main.cpp" <<'CPP'
#include "scripts/platform/os.h"
int main() { return zv::platform::make_default_os() ? 0 : 1; }
CPP
"$cxx" -std=c++20 -Wall -Wextra -Werror -O1 -I"$root" "${sources[@]}" "$out/main.cpp" \
  -o "$out/platform_check.exe" -static -luser32 -lshell32
echo "win32 backend: compiled and linked with $cxx"
