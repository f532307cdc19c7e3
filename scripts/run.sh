#!/usr/bin/env bash
# Installs what Norla Setup needs, builds it and starts it. Arguments go to the program (--uninstall).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "${NORLA_BUILD_DIR:-$top/build}/norlasetup" "$@"
