#!/usr/bin/env bash
# The program through a real PulseAudio server (SDL's pulseaudio driver), its
# null sink's monitor recorded: previews and a looping song at the right
# pitches, in order, every tone and gap as long as its ticks. Once with a
# sink of 48 kHz mono s16, the program's own format, and once with one of
# 44.1 kHz stereo float, which the server converts to.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sound_servers.sh"
require_tools

sinks=("48000 1 s16le" "44100 2 float32le")
for sink in "${sinks[@]}"; do
  read -r -a format <<<"$sink"
  start_pulseaudio "${format[@]}"
  play_through_server pulseaudio
  log "PulseAudio, sink of $sink: as expected"
  stop_sound_servers
done
log "PASS"
