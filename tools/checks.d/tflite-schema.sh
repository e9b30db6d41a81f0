#!/usr/bin/env bash
# The committed reader of the model format must be what flatc generates from its schema.
set -euo pipefail
root="$1"
dir="$root/scripts/tools/tflite"
command -v flatc >/dev/null 2>&1 || { echo "tflite-schema: flatc missing, check skipped"; exit 0; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
flatc --cpp --scoped-enums -o "$tmp" "$dir/tflite_schema.fbs"
if ! cmp -s "$tmp/tflite_schema_generated.h" "$dir/tflite_schema_generated.h"; then
  echo "tflite-schema: tflite_schema_generated.h is stale; regenerate it with" >&2
  echo "  (cd scripts/tools/tflite && flatc --cpp --scoped-enums tflite_schema.fbs)" >&2
  exit 1
fi
echo "tflite-schema: generated reader up to date"
