#!/usr/bin/env bash
# Installs what Zelvora needs on a Debian 12 machine, idempotently: Debian packages first, then the
# model files into data/ml_models/. Run as root (or with sudo available).
#   tools/setup.sh           what building and running the program need (tools/run.sh)
#   tools/setup.sh --tests   and what the tests, benchmarks and checks add (tools/test.sh)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

case "${1:-}" in
  "") tests=0 ;;
  --tests) tests=1 ;;
  *) echo "usage: tools/setup.sh [--tests]" >&2; exit 2 ;;
esac

PACKAGES=(
  build-essential cmake pkg-config
  libopencv-dev
  libdlib-dev libdlib-data
  # Debian's dlib is built against BLAS and LAPACK; CMake finds them by their development files.
  libblas-dev liblapack-dev
  libxnnpack-dev libpthreadpool-dev libflatbuffers-dev
  portaudio19-dev libasound2-dev libjack-jackd2-dev libasound2-plugins alsa-utils
  libpocketsphinx-dev pocketsphinx-en-us
  libx11-dev libxtst-dev libxrandr-dev libxext-dev libxi-dev
  libevdev-dev
  ca-certificates
)
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # Test pictures and videos.
  opencv-doc
  # Test speech; flite's and festival's voices and Debian's recordings of people for the speech accuracy benchmark.
  espeak-ng sox flite festival festvox-kdlpc16k pocketsphinx-testdata
  # A display of the tests' own, its windows and screenshots.
  xvfb xdotool x11-xserver-utils x11-utils imagemagick
  # The checks in tools/checks.d: the model-format reader and the Windows build.
  flatbuffers-compiler g++-mingw-w64-x86-64-posix
)
((tests)) && PACKAGES+=("${TEST_PACKAGES[@]}")
# npm fetches the model packages; the machine's Node.js usually brings it, Debian's npm otherwise.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Model files: each step below is idempotent and fails loudly on a mismatch.
for step in "$here"/tools/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step" "$here"
done
echo "setup: done"
