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

# One query for all: dpkg-query reads the whole package database at each call.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)"
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qxF "$p install ok installed" <<<"$installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  # apt's messages in English, which the checks below read.
  apt_get() { $SUDO env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get "$@"; }
  log="${ZV_BUILD_DIR:-$here/build}/setup-apt.log"
  mkdir -p "$(dirname "$log")"
  : >"$log"
  echo "setup: installing ${missing[*]} (apt's full output: $log)"

  echo "setup: fetching the package lists"
  status=0
  out="$(apt_get -q update 2>&1)" || status=$?
  printf '%s\n' "$out" >>"$log"
  # apt-get update warns and goes on when a source cannot be fetched. Set-up stops when no list
  # came at all, or when a package it needs is not in the lists apt has; a failing source of the
  # user's own, with every package found elsewhere, is named and set-up goes on.
  if ((status)) || grep -qE '^(Err:|W: Failed to fetch)' <<<"$out"; then
    grep -E '^(W|E): ' <<<"$out" >&2 || true
    if ! grep -qE '^Hit:|^Get:.*\[[0-9.,]+ [kMG]?B\]$' <<<"$out"; then
      echo "setup: ERROR: the package archive could not be reached: apt fetched none of its package lists (apt's reason above; full log: $log)" >&2
      exit 1
    fi
    known="$(LC_ALL=C apt-cache policy "${missing[@]}" 2>/dev/null |
      awk '/^[^ ]/ { p = $0; sub(/:$/, "", p) } /^  Candidate:/ && $2 != "(none)" { print p }')"
    unknown=()
    for p in "${missing[@]}"; do
      grep -qxF "$p" <<<"$known" || unknown+=("$p")
    done
    if ((${#unknown[@]})); then
      echo "setup: ERROR: the package archive could not be reached: apt could not fetch all of its package lists, and those it has lack ${unknown[*]} (apt's reason above; full log: $log)" >&2
      exit 1
    fi
    echo "setup: going on: the package lists apt has hold every package set-up needs"
  fi

  # dpkg's thousands of lines go to the log; the screen gets apt's summary, its warnings and
  # errors, and a line for the download and one for the install that grow by quarters, from
  # apt's status lines.
  progress() {
    local line kind pkg pct msg step phase open="" shown_dl=0 shown_pm=0
    while IFS= read -r line; do
      case "$line" in
        dlstatus:*|pmstatus:*)
          IFS=: read -r kind _ pct _ <<<"$line"
          pct="${pct%%.*}"
          [[ "$pct" =~ ^[0-9]+$ ]] || continue
          step=$((pct / 25 * 25))
          if [ "$kind" = dlstatus ]; then
            ((step > shown_dl)) || continue
            shown_dl=$step phase=downloading
          else
            ((step > shown_pm)) || continue
            shown_pm=$step phase=installing
          fi
          if [ "$open" != "$phase" ]; then
            [ -z "$open" ] || echo
            printf 'setup: %s:' "$phase"
            open=$phase
          fi
          printf ' %s %%' "$step" ;;
        *)
          [[ "$line" == pmerror:* ]] || printf '%s\n' "$line" >>"$log"
          case "$line" in
            pmerror:*|*" newly installed, "*|"Need to get "*|"After this operation, "*|"E: "*|"W: "*)
              [ -z "$open" ] || echo
              open="" ;;
            *) continue ;;
          esac
          case "$line" in
            pmerror:*) IFS=: read -r _ pkg _ msg <<<"$line"; echo "setup: dpkg: $pkg: $msg" >&2 ;;
            "E: "*|"W: "*) printf '%s\n' "$line" >&2 ;;
            *) echo "setup: $line" ;;
          esac ;;
      esac
    done
    [ -z "$open" ] || echo
  }
  if ! apt_get install -y -q --no-install-recommends -o APT::Status-Fd=1 "${missing[@]}" 2>&1 | progress; then
    echo "setup: ERROR: apt-get could not install the packages (apt's reason above; full log: $log)" >&2
    exit 1
  fi
  echo "setup: Debian packages installed"
fi

# Model files: each step below is idempotent and fails loudly on a mismatch.
for step in "$here"/tools/setup.d/*.sh; do
  [ -e "$step" ] || continue
  bash "$step" "$here"
done
echo "setup: done"
