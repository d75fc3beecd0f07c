#!/usr/bin/env bash
# Installs what is missing, builds and starts the launcher, the user's entry.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh" release
exec "$top/build/launcher/vrel-launcher" "$@"
