#!/usr/bin/env bash
# Installs what the player needs, builds it and starts it. Arguments go to kstp.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target kstp
exec build/release/src/shell/kstp "$@"
