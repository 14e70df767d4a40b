#!/usr/bin/env bash
# Installs what the player needs, builds it and starts it. Arguments go to kstp.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
cmake -S . -B build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF -DKESTREL_WERROR=OFF >/dev/null
cmake --build build/run -j "$(nproc)" --target kstp
exec build/run/src/shell/kstp "$@"
