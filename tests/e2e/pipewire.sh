#!/usr/bin/env bash
# The program through a real PipeWire server with WirePlumber, its null
# sink's monitor recorded: previews and a looping song at the right
# pitches, in order, every tone and gap as long as its ticks. Through SDL's
# own pipewire driver, with a sink of 48 kHz mono s16 and with one of
# 44.1 kHz stereo float (the graph clocked at 44.1 kHz), and through
# PipeWire's PulseAudio layer with SDL's pulseaudio driver.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sound_servers.sh"
require_tools

# SDL driver, then the sink (rate, channels, format) and the layer.
cases=(
  "pipewire 48000 1 S16LE"
  "pipewire 44100 2 F32LE"
  "pulseaudio 48000 1 S16LE pulse"
)
for entry in "${cases[@]}"; do
  read -r driver sink <<<"$entry"
  read -r -a format <<<"$sink"
  start_pipewire "${format[@]}"
  play_through_server "$driver"
  log "PipeWire, SDL's $driver driver, sink of $sink: as expected"
  stop_sound_servers
done
log "PASS"
