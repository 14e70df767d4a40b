#!/usr/bin/env bash
# Every script example of README.md and of the manual page, taken from the
# document itself and run as written (the built kstp first on PATH): it ends
# cleanly, says nothing on stderr, records sound and takes its pictures.
source "$(dirname "$0")/lib.sh"

examples=0

# run_example NAME FOLDER COMMANDS: runs COMMANDS in FOLDER, then checks what it left.
run_example() {
  local name=$1 dir=$2 commands=$3
  examples=$((examples + 1))
  local code=0
  (cd "$dir" && env -i PATH="$BUILD/src/shell:/usr/bin:/bin" HOME="$dir" KESTREL_HOME="$dir" \
    SDL_AUDIODRIVER=dummy timeout 120 bash -e -c "$commands" >"$dir/stdout.txt" 2>"$dir/stderr.txt") || code=$?
  ((code == 0)) || fail "$name ended with $code: $(cat "$dir/stderr.txt")"
  [[ ! -s $dir/stderr.txt ]] || fail "$name said on stderr: $(cat "$dir/stderr.txt")"
  local wav
  wav=$(grep -o 'KESTREL_WAV=[^ ]*' <<<"$commands" | head -n 1 | cut -d= -f2)
  if [[ -z $wav ]]; then
    fail "$name records no WAV"
  else
    # A header is 44 bytes; a second of CD audio is 176400.
    local size
    size=$(stat -c %s "$dir/$wav" 2>/dev/null || echo 0)
    ((size > 44 + 176400)) || fail "$name recorded $size bytes into $wav"
    local peak
    peak=$(sox "$dir/$wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
    awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.01) }' || fail "$name recorded silence (peak ${peak:-none})"
  fi
  local snap
  for snap in $(grep -o 'snap [^ \\]*\.png' "$dir"/* 2>/dev/null | awk '{print $2}' | sort -u); do
    [[ $(head -c 8 "$dir/$snap" 2>/dev/null | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
      fail "$name took no picture $snap"
  done
}

# README: in "Running headless with a script", the first indented block is
# the script, saved under the name the second block (the command) gives it.
readme_blocks() {
  awk '
    /^## / { in_section = ($0 == "## Running headless with a script") ; next }
    !in_section { next }
    /^    / { sub(/^    /, ""); block = block $0 "\n"; next }
    block != "" { printf "%s%c", block, 0; block = "" }
    END { if (block != "") printf "%s%c", block, 0 }
  ' "$SOURCE/README.md"
}
mapfile -d '' blocks < <(readme_blocks)
if ((${#blocks[@]} < 2)); then
  fail "README.md: no script and command blocks under 'Running headless with a script'"
else
  dir="$WORK/readme"
  mkdir -p "$dir"
  script_name=$(grep -o 'KESTREL_SCRIPT=[^ ]*' <<<"${blocks[1]}" | cut -d= -f2)
  printf '%s' "${blocks[0]}" >"$dir/$script_name"
  run_example "README.md's example" "$dir" "${blocks[1]}"
fi

# The manual page: every .nf block that runs a script, its roff escapes undone.
man_blocks() {
  awk '
    /^\.nf/ { block = ""; inside = 1; next }
    /^\.fi/ { if (block ~ /KESTREL_SCRIPT/) printf "%s%c", block, 0; inside = 0; next }
    inside { block = block $0 "\n" }
  ' "$SOURCE/packaging/kstp.1" | sed -e "s/\\\\(aq/'/g" -e 's/\\-/-/g' -e 's/\\e/\\/g'
}
mapfile -d '' man_examples < <(man_blocks)
((${#man_examples[@]} > 0)) || fail "kstp.1: no example runs a script"
for i in "${!man_examples[@]}"; do
  dir="$WORK/man$i"
  mkdir -p "$dir"
  run_example "kstp.1's example $((i + 1))" "$dir" "${man_examples[$i]}"
done

echo "$examples examples run"
finish
