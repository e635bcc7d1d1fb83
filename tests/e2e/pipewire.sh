#!/usr/bin/env bash
# The program through a real PipeWire server with WirePlumber, its null
# sink's monitor recorded: previews and a looping song at the right
# pitches, in order, every tone and gap as long as its ticks. Through SDL's
# own pipewire driver, with a sink of 48 kHz mono s16 and with one of
# 44.1 kHz stereo float (the graph clocked at 44.1 kHz), and through
# PipeWire's PulseAudio layer with SDL's pulseaudio driver. With no driver
# named and the layer running, the program's stream is PipeWire's own
# client (SDL's pipewire driver, the shorter way); with PULSE_SINK named it
# keeps to the layer, which is what follows PULSE_SINK.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sound_servers.sh"
require_tools

# The stream's way in ("-": not looked at), SDL's driver ("-": none named,
# "sink": none named but PULSE_SINK), then the sink (rate, channels,
# format) and the layer.
cases=(
  "- pipewire 48000 1 S16LE"
  "- pipewire 44100 2 F32LE"
  "pipewire-pulse pulseaudio 48000 1 S16LE pulse"
  "native - 48000 1 S16LE pulse"
  "pipewire-pulse sink 48000 1 S16LE pulse"
)
for entry in "${cases[@]}"; do
  read -r api driver sink <<<"$entry"
  read -r -a format <<<"$sink"
  start_pipewire "${format[@]}"
  [ "$api" = - ] || export EXPECT_STREAM_API=$api
  case $driver in
    -) play_through_server "" ;;
    sink) PULSE_SINK=$NULL_SINK play_through_server "" ;;
    *) play_through_server "$driver" ;;
  esac
  unset EXPECT_STREAM_API
  log "PipeWire, SDL's driver \"$driver\", sink of $sink: as expected"
  stop_sound_servers
done
log "PASS"
