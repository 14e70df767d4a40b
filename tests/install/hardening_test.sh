#!/usr/bin/env bash
# A build made without a distribution's flags is hardened by the project's
# own defaults: hardening-check passes on the built kstp.
source "$(dirname "$0")/lib.sh"
# Debian 12's C start files carry no IBT/SHSTK property, so no program it
# links shows control flow protection; every other check must pass.
out=$(hardening-check --nocfprotection "$BUILD/src/shell/kstp" 2>&1) || fail "hardening-check: $out"
echo "$out"
finish
