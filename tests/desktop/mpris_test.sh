#!/usr/bin/env bash
# The media player service on a private session bus: playerctl sees the
# stand-in player's disc and drives it, and the bus carries a
# PropertiesChanged for exactly what changed, Seeked for a jump.
# Usage: mpris_test.sh STAND_IN_PLAYER
set -euo pipefail

player=$1
# shellcheck source=bus_test_support.sh
source "$(dirname "$0")/bus_test_support.sh"
require_tools dbus-run-session dbus-monitor dbus-send playerctl
on_private_bus "$0" "$@"

# Steps of the log are cut by marker signals on the player's path; each is
# in the log before the next step begins.
# The count is kept in a file, so that marks made in subshells count too.
echo 0 >"$WORK/step"
mark() {
  step=$(($(cat "$WORK/step") + 1))
  echo "$step" >"$WORK/step"
  dbus-send --session --type=signal /org/mpris/MediaPlayer2 org.kestrel.Test.Mark "string:step-$step"
  wait_for yes bash -c "grep -q '\"step-$step\"' '$WORK/monitor.log' && echo yes"
}
dbus-monitor --session "type='signal',path='/org/mpris/MediaPlayer2'" >"$WORK/monitor.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  dbus-send --session --type=signal /org/mpris/MediaPlayer2 org.kestrel.Test.Mark string:listening
  grep -q '"listening"' "$WORK/monitor.log" && break
  sleep 0.05
done
mark

# changed_in N: the properties signalled as changed, and "Seeked", from mark
# N to a new mark, in the order sent.
changed_in() {
  mark
  sed -n "/\"step-$1\"/,/\"step-$step\"/p" "$WORK/monitor.log" | awk '
    /^signal/ { changes = /member=PropertiesChanged/; if (/member=Seeked/) print "Seeked" }
    changes && prev ~ /^      dict entry\($/ { sub(/^ *string "/, ""); sub(/"$/, ""); print }
    { prev = $0 }' | paste -sd' ' -
}

# expect_changes WANT WHAT: what changed_in $start gives is WANT.
expect_changes() {
  local got
  got=$(changed_in "$start")
  [[ $got == "$1" ]] || fail "$2 signalled '$got', expected '$1'"
}

mkfifo "$WORK/in"
"$player" "$WORK/intents.log" <"$WORK/in" >"$WORK/out.txt" 2>"$WORK/err.txt" &
pids+=($!)
exec 3>"$WORK/in"
wait_for "ready org.mpris.MediaPlayer2.kestrel" head -n 1 "$WORK/out.txt"

p=(playerctl --player=kestrel)
format='{{mpris:trackid}}|{{xesam:trackNumber}}|{{xesam:title}}|{{xesam:album}}|{{xesam:artist}}|{{mpris:length}}'
album='Ólöf Arnalds – Við og við'
[[ $("${p[@]}" status) == Stopped ]] || fail "status at start: $("${p[@]}" status)"
[[ $("${p[@]}" metadata --format "$format") == "'/org/kestrel/track/1'|1|Englar|$album|Ólöf Arnalds|200000000" ]] ||
  fail "metadata: $("${p[@]}" metadata --format "$format")"
for property in Identity DesktopEntry CanQuit CanRaise; do
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kestrel /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 "string:$property" >>"$WORK/root.txt"
done
[[ $(grep -oE '(string "[^"]*"|boolean [a-z]+)$' "$WORK/root.txt" | paste -sd' ' -) == \
  'string "Kestrel" string "kestrel" boolean true boolean true' ]] || fail "root properties: $(cat "$WORK/root.txt")"

mark
start=$step
"${p[@]}" play-pause
wait_for Playing "${p[@]}" status
expect_changes "PlaybackStatus" "play-pause"

mark
start=$step
"${p[@]}" next
wait_for "2|Café" "${p[@]}" metadata --format '{{xesam:trackNumber}}|{{xesam:title}}'
expect_changes "Metadata" "next"

mark
start=$step
"${p[@]}" next
wait_for "3|Track 3" "${p[@]}" metadata --format '{{xesam:trackNumber}}|{{xesam:title}}'
"${p[@]}" previous
wait_for "2" "${p[@]}" metadata --format '{{xesam:trackNumber}}'
expect_changes "Metadata Metadata" "next, previous"

mark
start=$step
"${p[@]}" pause
wait_for Paused "${p[@]}" status
before=$("${p[@]}" position)
"${p[@]}" position 5+
wait_for yes bash -c "awk -v a=\$(playerctl --player=kestrel position) -v b=$before 'BEGIN { d = a - b - 5; exit !(d > -0.01 && d < 0.01) }' && echo yes"
expect_changes "PlaybackStatus Seeked" "pause, seek"

# The loop: Repeat's state, set through the sink; a loop over the disc is refused.
mark
start=$step
[[ $("${p[@]}" loop) == None ]] || fail "loop at start: $("${p[@]}" loop)"
"${p[@]}" loop Track
wait_for Track "${p[@]}" loop
if "${p[@]}" loop Playlist 2>/dev/null; then :; fi
[[ $("${p[@]}" loop) == Track ]] || fail "a loop over the disc changed the loop: $("${p[@]}" loop)"
expect_changes "LoopStatus" "loop"

# A view shown again unchanged signals nothing; a jump of the drive's own
# position is a Seeked; a stop goes back to the start (Seeked), an eject
# empties the metadata and the Can* flags.
mark
start=$step
echo same >&3
echo "jump 60" >&3
wait_for "60.000000" "${p[@]}" position
expect_changes "Seeked" "same view, jump"

mark
start=$step
"${p[@]}" stop
wait_for Stopped "${p[@]}" status
echo eject >&3
wait_for "ok ok ok" bash -c "tail -n +2 '$WORK/out.txt' | paste -sd' ' -"
expect_changes "PlaybackStatus Seeked Metadata CanPlay CanPause CanSeek CanGoNext CanGoPrevious" "stop, eject"
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kestrel /org/mpris/MediaPlayer2 \
  org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:Metadata >"$WORK/empty.txt"
grep -q 'object path "/org/mpris/MediaPlayer2/TrackList/NoTrack"' "$WORK/empty.txt" ||
  fail "metadata after eject: $(cat "$WORK/empty.txt")"
echo insert >&3
wait_for "1|Stopped" bash -c "playerctl --player=kestrel metadata --format '{{xesam:trackNumber}}|{{status}}'"

# A second player takes a name of its own, and the first keeps its own.
"$player" "$WORK/second.log" </dev/null >"$WORK/second.txt" 2>&1 &
second=$!
pids+=("$second")
wait_for "ready org.mpris.MediaPlayer2.kestrel.instance$second" head -n 1 "$WORK/second.txt"
kill "$second"

# No intent is left out or doubled; Raise and Quit reach the sink, and Quit
# ends the player; OpenUri is refused.
if dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kestrel /org/mpris/MediaPlayer2 \
  org.mpris.MediaPlayer2.Player.OpenUri string:file:///x.cue >"$WORK/open.txt" 2>&1; then
  fail "OpenUri was accepted"
fi
for method in Raise Quit; do
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kestrel /org/mpris/MediaPlayer2 \
    "org.mpris.MediaPlayer2.$method" >/dev/null
done
code=0
wait "${pids[1]}" || code=$?
((code == 0)) || fail "the player ended with $code: $(cat "$WORK/err.txt")"
[[ $(paste -sd' ' "$WORK/intents.log") == "play-pause next next previous pause seek 5000000 repeat on stop raise quit" ]] ||
  fail "intents: $(paste -sd' ' "$WORK/intents.log")"
[[ ! -s $WORK/err.txt ]] || fail "the player wrote to stderr: $(cat "$WORK/err.txt")"

# With no session bus the service is absent, and says nothing.
code=0
out=$(env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$WORK/nowhere" "$player" "$WORK/none.log" </dev/null 2>"$WORK/none.err") ||
  code=$?
[[ $code == 3 && $out == "no session bus" && ! -s $WORK/none.err ]] ||
  fail "without a bus: exit $code, out '$out', err '$(cat "$WORK/none.err")'"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
