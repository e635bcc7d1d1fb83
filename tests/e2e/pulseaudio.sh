#!/usr/bin/env bash
# The program through a real PulseAudio server, its null sink's monitor
# recorded: previews and a looping song at the right pitches, in order,
# every tone and gap as long as its ticks, and nothing on stderr. Once with
# SDL's pulseaudio driver named and a sink of 48 kHz mono s16, the program's
# own format; once with no driver named (SDL finds the server itself, past
# the quietened sound libraries) and a sink of 44.1 kHz stereo float, which
# the server converts to.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sound_servers.sh"
require_tools

# SDL_AUDIODRIVER ("-": none), then the sink's rate, channels and format.
cases=("pulseaudio 48000 1 s16le" "- 44100 2 float32le")
for entry in "${cases[@]}"; do
  read -r driver sink <<<"$entry"
  read -r -a format <<<"$sink"
  [ "$driver" != - ] || driver=""
  start_pulseaudio "${format[@]}"
  play_through_server "$driver"
  log "PulseAudio, driver \"${driver:-none named}\", sink of $sink: as expected"
  stop_sound_servers
done
log "PASS"
