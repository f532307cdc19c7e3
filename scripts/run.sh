#!/usr/bin/env bash
# Starts Norla Setup on your own desktop, against the service the build names (the default build
# names only this machine; scripts/try-install.sh brings a fake service along). Installs the packages
# that are missing first, then builds only the program, not the tests. Arguments go to the program
# (--uninstall).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" --program
exec "${NORLA_BUILD_DIR:-$top/build}/norlasetup" "$@"
