#!/usr/bin/env bash
# Sets up the machine, builds and starts Zelvora.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/tools/setup.sh"
bash "$here/tools/build.sh"
exec "${ZV_BUILD_DIR:-$here/build}/zelvora_api"
