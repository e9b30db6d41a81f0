#!/usr/bin/env bash
# Links dlib's 68-point face predictor (shipped by the libdlib-data package) into
# data/ml_models/head/, where the head detector loads it. Idempotent.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
name="shape_predictor_68_face_landmarks.dat"
src="/usr/share/dlib/$name"
dst_dir="$root/data/ml_models/head"
dst="$dst_dir/$name"

if [ ! -s "$src" ]; then
  echo "setup: $src is missing (package libdlib-data)" >&2
  exit 1
fi
mkdir -p "$dst_dir"
if [ -L "$dst" ] && [ "$(readlink "$dst")" = "$src" ]; then
  exit 0
fi
ln -sfn "$src" "$dst"
echo "setup: linked $dst"
