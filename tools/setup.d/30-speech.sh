#!/usr/bin/env bash
# The speech recogniser's files. data/ml_models/speech/english links to Debian's en-us
# PocketSphinx model (package pocketsphinx-en-us), unless the user put a model folder of their
# own there. data/ml_models/vosk/libvosk.so comes from the pinned npm package vosk, for users
# who bring a Vosk model; tarball and library are checked against their sha256. Without the
# library set-up says that Vosk models will not run, and goes on; a failed try is remembered and
# not repeated. Idempotent.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
models="$root/data/ml_models"

fail() { echo "speech: ERROR: $*" >&2; exit 1; }
sha_of() { sha256sum "$1" | cut -d' ' -f1; }

src="/usr/share/pocketsphinx/model/en-us"
dst="$models/speech/english"
[ -f "$src/en-us/mdef" ] || fail "$src is missing (package pocketsphinx-en-us)"
mkdir -p "$models/speech"
if [ -L "$dst" ] || [ ! -e "$dst" ]; then
  if [ "$(readlink "$dst" 2>/dev/null)" != "$src" ]; then
    ln -sfn "$src" "$dst"
    echo "speech: linked $dst"
  fi
fi

VOSK_PKG="vosk@0.3.39"
VOSK_TGZ="vosk-0.3.39.tgz"
VOSK_TGZ_SHA="f0acfb81236e492f29193ffbd1029204cd0af7107fca4e5e5a410432b3291ad3"
VOSK_LIB_SHA="9f94ef218c32e271ae8ac84065ab25191af48832c06c6e624984b1c80f0b0920"
lib="$models/vosk/libvosk.so"
if [ -f "$lib" ] && [ "$(sha_of "$lib")" = "$VOSK_LIB_SHA" ]; then
  exit 0
fi
# Only a Vosk model that the user brings needs the library: set-up goes on without it.
without_vosk() {
  echo "speech: Vosk models will not run: $*" >&2
  exit 0
}
# A failed try is not repeated at every start, so that set-up without a network does not wait
# on npm's retries each time: deleting the marker tries again.
tried="$models/vosk/fetch-failed"
again="to try again, delete $tried and run tools/setup.sh"
[ -f "$tried" ] && without_vosk "set-up could not fetch the library on $(date -r "$tried" +%F); $again"
command -v npm >/dev/null 2>&1 || without_vosk "npm is needed to fetch $VOSK_PKG"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed() {
  mkdir -p "$models/vosk"
  echo "$*" >"$tried"
  without_vosk "$*; $again"
}
echo "speech: fetching $VOSK_PKG"
# npm's own reason for a failed download goes to the console as npm words it.
(cd "$work" && npm pack --loglevel=error "$VOSK_PKG" >/dev/null) ||
  failed "npm could not fetch $VOSK_PKG from the npm registry (npm's reason above)"
[ -f "$work/$VOSK_TGZ" ] || failed "npm pack did not produce $VOSK_TGZ"
got="$(sha_of "$work/$VOSK_TGZ")"
[ "$got" = "$VOSK_TGZ_SHA" ] || failed "checksum mismatch for $VOSK_TGZ: expected $VOSK_TGZ_SHA, got $got"
tar -xzf "$work/$VOSK_TGZ" -C "$work" package/lib/linux-x86_64/libvosk.so || failed "libvosk.so missing from $VOSK_TGZ"
got="$(sha_of "$work/package/lib/linux-x86_64/libvosk.so")"
[ "$got" = "$VOSK_LIB_SHA" ] || failed "checksum mismatch for libvosk.so: expected $VOSK_LIB_SHA, got $got"
mkdir -p "$models/vosk"
install -m 0644 "$work/package/lib/linux-x86_64/libvosk.so" "$lib.part"
mv "$lib.part" "$lib"
echo "speech: installed $lib"
