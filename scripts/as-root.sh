#!/usr/bin/env bash
# as-root.sh COMMAND...: runs COMMAND as root, through sudo when not root
# already (a minimal system as root has no sudo). apt and debconf ask
# nothing on the terminal: sudo would drop DEBIAN_FRONTEND, so it is passed
# on the command line.
set -euo pipefail
if [[ $(id -u) -eq 0 ]]; then
  exec env DEBIAN_FRONTEND=noninteractive "$@"
fi
exec sudo DEBIAN_FRONTEND=noninteractive "$@"
