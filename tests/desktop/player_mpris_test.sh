#!/usr/bin/env bash
# The built player on a private session bus, headless on the real clock and
# in a window under Xvfb: playerctl's requests and the window's media keys
# act as the panel's buttons do (the drive's state, as the bus reports it,
# and the recording show it), PropertiesChanged follows each change, a
# request under the Settings dialog is refused (and the Can* properties say
# so), a request while the user holds a button waits for the release, the
# loop is the panel's Repeat, the titles are the catalogue's, the window
# carries the class, title and icon the desktop knows, and without a session
# bus the player runs as before.
# Usage: player_mpris_test.sh KSTP
set -euo pipefail

kstp=$1
# shellcheck source=bus_test_support.sh
source "$(dirname "$0")/bus_test_support.sh"
require_tools dbus-run-session dbus-monitor dbus-send playerctl Xvfb xdotool xprop sox import convert
on_private_bus "$0" "$@"

pc() { playerctl -p kestrel "$@"; }
# playerctl has no Quit: the root interface's method, as a desktop calls it.
quit_player() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kestrel /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Quit >/dev/null
}
has_player() { playerctl -l 2>/dev/null | grep -qx kestrel && echo yes || echo no; }
size() { stat -c %s "$1"; }

dbus-monitor --session "type='signal',member='PropertiesChanged',path='/org/mpris/MediaPlayer2'" \
  >"$WORK/monitor.log" 2>&1 &
pids+=($!)
# since marks the log; signalled PATTERN waits for a PropertiesChanged
# carrying PATTERN after the mark.
since() { wc -l <"$WORK/monitor.log" >"$WORK/mark"; }
signalled_after_mark() { tail -n +"$(($(cat "$WORK/mark") + 1))" "$WORK/monitor.log" | grep -qF -- "$1" && echo yes || echo no; }
signalled() { wait_for yes signalled_after_mark "$1" || echo "  (after the mark: $(tail -n +"$(($(cat "$WORK/mark") + 1))" "$WORK/monitor.log" | tr -s ' \n' ' '))" >&2; }

# request REQUEST STATUS: the request, the status it leads to, and the
# PropertiesChanged that says so.
request() {
  since
  pc "$1"
  wait_for "$2" pc status
  signalled "\"$2\""
}

# The panel's buttons as the desktop presses them; `mode` names the run,
# `title` is track 1's title as the bus gives it.
drive_the_panel() {
  local mode=$1 wav=$2 title=$3 a b
  wait_for Stopped pc status
  pc metadata >"$WORK/metadata" 2>&1 || true
  grep -q "mpris:trackid *'/org/kestrel/track/1'" "$WORK/metadata" || fail "$mode: metadata: $(cat "$WORK/metadata")"
  grep -q "xesam:title *$title\$" "$WORK/metadata" || fail "$mode: the title is not '$title': $(cat "$WORK/metadata")"
  grep -q "mpris:length *[1-9]" "$WORK/metadata" || fail "$mode: no track length in the metadata"

  request play-pause Playing
  a=$(size "$wav")
  wait_for yes bash -c "(( \$(stat -c %s '$wav' 2>/dev/null || echo 0) > $a )) && echo yes" ||
    fail "$mode: the recording did not grow while playing (from $a)"
  wait_for yes bash -c '[[ $(playerctl -p kestrel position) != 0.000000 ]] && echo yes' ||
    fail "$mode: the position does not move while playing"

  since
  pc next
  wait_for 2 pc metadata xesam:trackNumber
  signalled '/org/kestrel/track/2'
  since
  pc previous
  wait_for 1 pc metadata xesam:trackNumber
  signalled '/org/kestrel/track/1'

  # A seek is one step of the panel's FF: well past what the time played gives
  # (both discs' first tracks are long enough to stay in track 1).
  a=$(pc position)
  pc position 5+
  wait_for yes bash -c "awk -v a=$a -v b=\$(playerctl -p kestrel position) 'BEGIN { print (b > a + 5) ? \"yes\" : \"no\" }'"

  request play-pause Paused
  a=$(size "$wav")
  sleep 0.4
  b=$(size "$wav")
  ((a == b)) || fail "$mode: the recording grew while paused ($a, $b)"
  request play-pause Playing

  # The loop is the panel's Repeat: set, it presses Repeat, and the lit label says so.
  [[ $(pc loop) == None ]] || fail "$mode: the loop at start is $(pc loop)"
  since
  pc loop Track
  wait_for Track pc loop
  signalled '"LoopStatus"'
  pc loop Track
  pc loop None
  wait_for None pc loop
  if pc loop Playlist 2>/dev/null; then
    [[ $(pc loop) == None ]] || fail "$mode: a loop over the disc was taken: $(pc loop)"
  fi

  request stop Stopped
  [[ $(pc position) == 0.000000 ]] || fail "$mode: the position after stop is $(pc position)"
}

get_player_property() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kestrel /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player "string:$1" | tail -1 | awk '{print $NF}'
}
can_flags() {
  local flags=()
  for property in CanPlay CanPause CanGoNext CanGoPrevious CanSeek; do flags+=("$(get_player_property "$property")"); done
  echo "${flags[*]}"
}
position_at_least() { awk -v p="$(pc position)" -v at="$1" 'BEGIN { print (p >= at) ? "yes" : "no" }'; }

# A 7:54 track as the desktop sees it, and desktop Play resuming a disc
# paused as the panel's Play does: in the track's first second, where the
# panel's Pause does nothing, and at 3 s. Headless on the real clock, an
# image with no titles of its own (a sparse file: only its length counts).
resume_run() {
  local home=$WORK/resume
  mkdir -p "$home"
  truncate -s $(((7 * 60 + 54 + 20) * 75 * 2352)) "$home/disc.bin"
  cat >"$home/disc.cue" <<'CUE'
FILE "disc.bin" BINARY
  TRACK 01 AUDIO
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    INDEX 01 07:54:00
CUE
  KESTREL_VIDEO=headless KESTREL_CD=$home/disc.cue KESTREL_HOME=$home KESTREL_WAV=$home/rec.wav \
    "$kstp" >"$home/stdout" 2>"$home/stderr" </dev/null &
  local pid=$!
  pids+=($pid)
  wait_for yes has_player || return 0
  wait_for 474000000 pc metadata mpris:length
  wait_for 7:54 pc metadata --format '{{duration(mpris:length)}}'

  request play Playing
  request pause Paused
  local paused_at
  paused_at=$(pc position)
  request play Playing
  # Only a pause inside the first second is the edge; a machine too busy to
  # get there tells, but the resume was checked all the same.
  awk -v p="$paused_at" 'BEGIN { exit !(p >= 1) }' && echo "note: the first pause came at $paused_at s"
  wait_for yes position_at_least 3
  request pause Paused
  request play Playing
  request play-pause Paused
  request play-pause Playing
  quit_player || kill "$pid"
  wait "$pid" || fail "resume: exit $?"
  [[ ! -s $home/stderr ]] || fail "resume: stderr: $(cat "$home/stderr")"
}

start_display() {
  exec 3>"$WORK/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  wait_for yes bash -c "[[ -s '$WORK/display' ]] && echo yes" || return 1
  export DISPLAY=:$(head -1 "$WORK/display")
}

# run_in_window HOME [ENV...]: the player on the demo disc in a window, its
# pid in `pid` and its X window in `win` once it is on the bus.
run_in_window() {
  local home=$1
  shift
  env KESTREL_CD=demo KESTREL_HOME="$home" KESTREL_WAV="$home/rec.wav" "$@" \
    "$kstp" >"$home/stdout" 2>"$home/stderr" </dev/null &
  pid=$!
  pids+=($pid)
  wait_for yes has_player || return 1
  win=$(xdotool search --sync --class kestrel | head -1)
}
end_window_run() {
  quit_player || kill "$pid"
  local rc=0
  wait "$pid" || rc=$?
  ((rc == 0)) || fail "$1: exit $rc after Quit"
  [[ ! -s $2/stderr ]] || fail "$1: stderr: $(cat "$2/stderr")"
}

# The panel's title lines in a snapshot, as one text (their pixels' hash).
title_lines() { convert "$1" -crop 384x32+136+160 +repage rgb:- | md5sum | cut -d' ' -f1; }

# Titles typed into the catalogue after the first run (UTF-8, and one in the
# PC code page, as an old catalogue holds it) are the panel's, the window's
# and the bus's on the next: the demo disc carries none of its own.
catalogue_run() {
  local home=$WORK/catalogue
  mkdir -p "$home"
  printf 'panel\n300 snap %s\n' "$home/first.png" >"$home/script"
  run_in_window "$home" KESTREL_SCRIPT="$home/script" || return 0
  wait_for "Kestrel: 01" window_title "$win"
  wait_for "Track 1" pc metadata xesam:title
  wait_for yes bash -c "[[ -s '$home/first.png' ]] && echo yes"
  end_window_run "catalogue, first run" "$home"

  # The file's lines end in CR LF, as DOS writes them.
  grep -qE $'^DiscTitle= \r?$' "$home/kstp.INI" || fail "catalogue: no empty entry for the demo disc: $(cat "$home/kstp.INI")"
  LC_ALL=C sed -i -e 's/^DiscTitle= \(\r\?\)$/DiscTitle= Ólöf Arnalds – Við og við\1/' \
    -e 's/^Track 1= \(\r\?\)$/Track 1= Fyrsta "lag" – Ó \1/' -e "s/^Track 2= \(\r\?\)\$/Track 2= Caf$(printf '\x82')\1/" \
    "$home/kstp.INI"
  printf 'panel\n300 snap %s\n' "$home/second.png" >"$home/script"
  run_in_window "$home" KESTREL_SCRIPT="$home/script" || return 0
  wait_for "Kestrel: 01 Fyrsta 'lag' – Ó" window_title "$win"
  wait_for "Fyrsta 'lag' – Ó|Ólöf Arnalds – Við og við" pc metadata --format '{{xesam:title}}|{{xesam:album}}'
  wait_for yes bash -c "[[ -s '$home/second.png' ]] && echo yes"
  [[ $(title_lines "$home/first.png") != $(title_lines "$home/second.png") ]] ||
    fail "catalogue: the panel's title lines did not change"
  pc next
  wait_for "Kestrel: 02 Café" window_title "$win"
  wait_for "Café" pc metadata xesam:title
  end_window_run "catalogue, second run" "$home"
}

# The Stop button's face in the window (the framed panel at 2x on this
# screen, its rows from 140): its pixels' hash.
stop_face() { import -window "$win" -crop 104x56+128+72 +repage rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }
face_changed() { [[ $(stop_face) != "$1" ]] && echo yes || echo no; }

# A desktop request while the user holds Stop waits for the release: the
# press stops the disc, then the request is carried out.
held_press_run() {
  local home=$WORK/held
  mkdir -p "$home"
  run_in_window "$home" || return 0
  request play Playing
  # The pointer onto Stop, then the press, each seen in the window.
  local face
  face=$(stop_face)
  xdotool mousemove --window "$win" 180 100
  wait_for yes face_changed "$face"
  face=$(stop_face)
  xdotool mousedown 1
  wait_for yes face_changed "$face"
  pc next
  sleep 0.5
  [[ $(pc metadata xesam:trackNumber)/$(pc status) == 1/Playing ]] ||
    fail "held: the request did not wait for the release: $(pc metadata xesam:trackNumber)/$(pc status)"
  xdotool mouseup 1
  wait_for Stopped pc status
  wait_for 2 pc metadata xesam:trackNumber
  [[ $(pc status) == Stopped ]] || fail "held: the press did not stop the disc: $(pc status)"
  end_window_run held "$home"
}

# Headless on the real clock: no script, so nothing but the bus drives it.
headless_run() {
  local home=$WORK/headless
  mkdir -p "$home"
  KESTREL_VIDEO=headless KESTREL_CD=demo KESTREL_HOME=$home KESTREL_WAV=$home/rec.wav \
    "$kstp" >"$home/stdout" 2>"$home/stderr" </dev/null &
  local pid=$!
  pids+=($pid)
  wait_for yes has_player || return 0
  drive_the_panel headless "$home/rec.wav" "Track 1"
  quit_player || kill "$pid"
  local rc=0
  wait "$pid" || rc=$?
  ((rc == 0)) || fail "headless: exit $rc"
  grep -q 'kestrel.example.org' "$home/stdout" || fail "headless: no closing lines"
  [[ ! -s $home/stderr ]] || fail "headless: stderr: $(cat "$home/stderr")"
}

window_title() { xprop -id "$1" _NET_WM_NAME | sed 's/^[^"]*"\(.*\)"$/\1/'; }

# In a window, with a cue sheet's UTF-8 titles (an en dash is outside
# Latin-1, where the C locale's conversion fails): the media keys, the
# class, title and icon, an eject, and the Settings dialog covering the
# buttons (the script opens it and closes it with the right button,
# snapshots telling the test when).
window_run() {
  local home=$WORK/window
  mkdir -p "$home"
  sox -n -r 44100 -c 2 -b 16 "$home/disc.wav" synth 50 sine 440 vol 0.1
  cat >"$home/disc.cue" <<'CUE'
PERFORMER "Ólöf Arnalds"
TITLE "Við og við"
FILE "disc.wav" WAVE
  TRACK 01 AUDIO
    TITLE "Fyrsta – lag"
    INDEX 01 00:00:00
  TRACK 02 AUDIO
    TITLE "Annað"
    INDEX 01 00:25:00
CUE
  cat >"$home/script" <<EOF
panel
300 move 38 264
350 down left
450 up left
700 snap $home/dialog.png
3000 down right
3100 up right
3400 snap $home/closed.png
EOF
  KESTREL_CD=$home/disc.cue KESTREL_HOME=$home KESTREL_WAV=$home/rec.wav KESTREL_SCRIPT=$home/script \
    "$kstp" >"$home/stdout" 2>"$home/stderr" </dev/null &
  local pid=$!
  pids+=($pid)
  wait_for yes has_player || return 0
  local win
  win=$(xdotool search --sync --class kestrel | head -1)
  xprop -id "$win" WM_CLASS | grep -qF '"kestrel", "kestrel"' || fail "window: WM_CLASS $(xprop -id "$win" WM_CLASS)"
  # SDL sets the icon just after it maps the window.
  wait_for yes bash -c "xprop -id '$win' _NET_WM_ICON | grep -q 'Icon (64 x 64)' && echo yes" ||
    fail "window: no 64 px icon"

  wait_for yes bash -c "[[ -s '$home/dialog.png' ]] && echo yes"
  wait_for "false false false false false" can_flags
  # playerctl then sends nothing; a desktop that sends Play all the same is refused.
  if pc play 2>/dev/null; then fail "window: playerctl played under the Settings dialog"; fi
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.kestrel /org/mpris/MediaPlayer2 \
    org.mpris.MediaPlayer2.Player.Play >/dev/null
  sleep 0.6
  [[ $(pc status) == Stopped ]] || fail "window: a play under the Settings dialog was not refused"
  since
  wait_for yes bash -c "[[ -s '$home/closed.png' ]] && echo yes"
  wait_for "true true true true true" can_flags
  signalled '"CanPlay"'
  [[ $(pc status) == Stopped ]] || fail "window: the refused play came through later"

  drive_the_panel window "$home/rec.wav" "Fyrsta – lag"
  grep -q "xesam:album *Ólöf Arnalds - Við og við$" "$WORK/metadata" || fail "window: no album in the metadata"
  grep -q "xesam:artist *Ólöf Arnalds$" "$WORK/metadata" || fail "window: no artist in the metadata"
  wait_for "Kestrel: 01 Fyrsta – lag" window_title "$win"

  # The media keys on the window act as the buttons do.
  xdotool key --window "$win" XF86AudioPlay
  wait_for Playing pc status
  xdotool key --window "$win" XF86AudioNext
  wait_for "Kestrel: 02 Annað" window_title "$win"
  xdotool key --window "$win" XF86AudioPrev
  wait_for "Kestrel: 01 Fyrsta – lag" window_title "$win"
  xdotool key --window "$win" XF86AudioPlay
  wait_for Paused pc status
  xdotool key --window "$win" XF86AudioStop
  wait_for Stopped pc status

  # The drive's own eject button (F8): the disc goes, and the bus says so.
  since
  xdotool key --window "$win" F8
  signalled '/org/mpris/MediaPlayer2/TrackList/NoTrack'
  wait_for "Kestrel: No disk" window_title "$win"

  quit_player || kill "$pid"
  local rc=0
  wait "$pid" || rc=$?
  ((rc == 0)) || fail "window: exit $rc after Quit"
  [[ ! -s $home/stderr ]] || fail "window: stderr: $(cat "$home/stderr")"
}

# Without a session bus the player runs as before, and says nothing of it.
no_bus_run() {
  local home=$WORK/nobus
  mkdir -p "$home"
  printf 'panel\n200 quit\n' >"$home/script"
  local rc=0
  env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=$home KESTREL_VIDEO=headless KESTREL_CD=demo KESTREL_HOME=$home \
    KESTREL_MPRIS=1 KESTREL_SCRIPT=$home/script "$kstp" >"$home/stdout" 2>"$home/stderr" </dev/null || rc=$?
  ((rc == 0)) || fail "no bus: exit $rc"
  grep -q 'kestrel.example.org' "$home/stdout" || fail "no bus: no closing lines"
  [[ ! -s $home/stderr ]] || fail "no bus: stderr: $(cat "$home/stderr")"
}

headless_run
resume_run
if start_display; then
  window_run
  catalogue_run
  held_press_run
fi
no_bus_run

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
