#!/usr/bin/env bash
# The first click after a pause through a PulseAudio whose sink suspends
# when unused (after 1 s, as a desktop's does after 5) and no recorder
# holding it awake: the click comes with the pointer's first move after
# 4 s (the device asleep) and after 70 s (the sink suspended too), and each
# preview is heard, whole, at its pitch, with nothing on stderr.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sound_servers.sh"
require_tools

SINK_SUSPEND_SECONDS=1
start_pulseaudio 48000 1 s16le
play_after_pauses pulseaudio 4 70
log "PASS"
