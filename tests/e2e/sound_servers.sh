# Helpers of the end-to-end tests that play through a real sound server:
# a private PulseAudio or PipeWire server with one null sink, the program's
# sound going to it, and the sink's monitor recorded to $RECORDING (raw mono
# s16 at 48 kHz, what the rest of lib.sh reads). Source it after lib.sh.
#
# Each server lives in folders of the test's own ($E2E_TMP): its runtime
# folder (XDG_RUNTIME_DIR, where its sockets are), its configuration and its
# home, and (for PipeWire's session manager) a session bus of its own, so
# tests running side by side, or a desktop's own server, never meet it.
# Everything started here is stopped, by its process id, when the test ends.
#
# A server that cannot start fails the test.

SOUND_RUNTIME=$E2E_TMP/sound-runtime
SOUND_CONFIG=$E2E_TMP/sound-config
SOUND_HOME=$E2E_TMP/sound-home
readonly NULL_SINK=zivolo_null
SOUND_PIDS=()
RECORDER_PID=""
SOUND_SERVER=""

# end_process PID: asked to end, then (after 10 s) made to.
end_process() {
  local tries=100
  kill -TERM "$1" 2>/dev/null || true
  while kill -0 "$1" 2>/dev/null && [ $((tries -= 1)) -gt 0 ]; do sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# stop_sound_servers: the recorder and every server, in the reverse order of
# their start (clients before their server); their folders are emptied.
stop_sound_servers() {
  local index
  stop_recording
  for ((index = ${#SOUND_PIDS[@]} - 1; index >= 0; index--)); do
    end_process "${SOUND_PIDS[index]}"
  done
  SOUND_PIDS=()
  SOUND_SERVER=""
  rm -rf "$SOUND_RUNTIME" "$SOUND_CONFIG" "$SOUND_HOME"
}

sound_servers_cleanup() {
  local status=${1:-$?}
  stop_sound_servers
  e2e_cleanup "$status"
}
trap sound_servers_cleanup EXIT

require_sound_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
  done
}

# The environment every client of the private server gets; the program
# gets it through start_zivolo's environment, which it inherits.
sound_environment() {
  mkdir -p "$SOUND_RUNTIME" "$SOUND_CONFIG" "$SOUND_HOME"
  chmod 700 "$SOUND_RUNTIME"
  export XDG_RUNTIME_DIR=$SOUND_RUNTIME
  export XDG_CONFIG_HOME=$SOUND_CONFIG
  export HOME=$SOUND_HOME
  unset PULSE_SERVER PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS
}

# run_server NAME COMMAND...: starts a server process, its output in
# $E2E_TMP/NAME.log.
run_server() {
  local name=$1
  shift
  "$@" >"$E2E_TMP/$name.log" 2>&1 &
  SOUND_PIDS+=($!)
  log "$name started, pid $!"
}

# await_server NAME PID PROBE...: until the probe command succeeds; fails
# when the server has died or the deadline passes.
await_server() {
  local name=$1 pid=$2 deadline
  shift 2
  deadline=$(deadline_after 30)
  while before "$deadline"; do
    kill -0 "$pid" 2>/dev/null || fail "$name ended at its start: $(tail -n 20 "$E2E_TMP/$name.log")"
    "$@" >/dev/null 2>&1 && return 0
    sleep "$POLL_SECONDS"
  done
  fail "$name did not answer within $((30 * E2E_TIME_SCALE)) s: $(tail -n 20 "$E2E_TMP/$name.log")"
}

# start_pulseaudio [RATE CHANNELS FORMAT]: a PulseAudio server whose only
# sink is a null sink (default 48000 Hz, 1 channel, s16le; FORMAT as
# PulseAudio names them: s16le, float32le, ...). With SINK_SUSPEND_SECONDS
# set, the sink suspends after that long unused, as a desktop's PulseAudio
# suspends a real sink (its module-suspend-on-idle).
SINK_SUSPEND_SECONDS=${SINK_SUSPEND_SECONDS:-}
start_pulseaudio() {
  local rate=${1:-48000} channels=${2:-1} format=${3:-s16le} suspend=()
  require_sound_tools pulseaudio pactl parec
  sound_environment
  export PULSE_SERVER=unix:$SOUND_RUNTIME/pulse/native
  [ -z "$SINK_SUSPEND_SECONDS" ] || suspend=(-L "module-suspend-on-idle timeout=$SINK_SUSPEND_SECONDS")
  # -n: no default script (no hardware detection, no saved state); it exits
  # only when told.
  run_server pulseaudio pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --system=no --disallow-module-loading=no --log-target=stderr \
    -L "module-null-sink sink_name=$NULL_SINK rate=$rate channels=$channels format=$format" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$SOUND_RUNTIME/pulse/native" \
    "${suspend[@]}"
  await_server pulseaudio "${SOUND_PIDS[-1]}" pactl info
  pactl set-default-sink "$NULL_SINK" || fail "the null sink cannot be made the default"
  SOUND_SERVER=pulseaudio
  log "PulseAudio: sink $(pactl list short sinks | awk -v s="$NULL_SINK" '$2 == s { print $4, $5, $6 }')"
}

# start_pipewire [RATE CHANNELS FORMAT]: a PipeWire server with WirePlumber
# (which links streams to the default sink, as on a desktop), its graph
# clocked at RATE, whose only sink is a null sink (default 48000 Hz, 1
# channel, S16LE; FORMAT as PipeWire names them: S16LE, F32LE, ...). With
# "pulse" as fourth argument its PulseAudio layer (pipewire-pulse) runs too.
start_pipewire() {
  local rate=${1:-48000} channels=${2:-1} format=${3:-S16LE} layer=${4:-} positions
  require_sound_tools pipewire wireplumber wpctl pw-record dbus-daemon
  sound_environment
  case $channels in
    1) positions="[ MONO ]" ;;
    2) positions="[ FL FR ]" ;;
    *) fail "no channel positions for $channels channels" ;;
  esac
  mkdir -p "$SOUND_CONFIG/pipewire/pipewire.conf.d"
  cat >"$SOUND_CONFIG/pipewire/pipewire.conf.d/null-sink.conf" <<EOF
context.properties = {
    default.clock.rate          = $rate
    default.clock.allowed-rates = [ $rate ]
}
context.objects = [
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = $NULL_SINK
            node.description = "Null sink"
            media.class      = Audio/Sink
            audio.rate       = $rate
            audio.channels   = $channels
            audio.position   = $positions
            audio.format     = $format
            object.linger    = true
            $([ -z "$SINK_SUSPEND_SECONDS" ] || echo "session.suspend-timeout-seconds = $SINK_SUSPEND_SECONDS")
        }
    }
]
EOF
  # WirePlumber will not run without a session bus.
  run_server dbus dbus-daemon --session --nofork --nopidfile \
    --address="unix:path=$SOUND_RUNTIME/bus"
  await_server dbus "${SOUND_PIDS[-1]}" test -S "$SOUND_RUNTIME/bus"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$SOUND_RUNTIME/bus
  run_server pipewire pipewire
  await_server pipewire "${SOUND_PIDS[-1]}" test -S "$SOUND_RUNTIME/pipewire-0"
  run_server wireplumber wireplumber
  # Ready when the session manager has made the null sink the default.
  await_server wireplumber "${SOUND_PIDS[-1]}" sh -c \
    "wpctl inspect @DEFAULT_AUDIO_SINK@ | grep -q 'node.name = \"$NULL_SINK\"'"
  SOUND_SERVER=pipewire
  if [ "$layer" = pulse ]; then
    require_sound_tools pipewire-pulse pactl parec
    export PULSE_SERVER=unix:$SOUND_RUNTIME/pulse/native
    run_server pipewire-pulse pipewire-pulse
    await_server pipewire-pulse "${SOUND_PIDS[-1]}" pactl info
  fi
  log "PipeWire: null sink at $rate Hz, $channels channels, $format${layer:+, with pipewire-pulse}"
}

# start_recording: records the null sink's monitor to $RECORDING as raw
# mono s16 at 48 kHz (the server converts from whatever the sink holds),
# with pw-record under PipeWire and parec under PulseAudio. With
# RECORDER_TRACE set, the recorder runs under strace, which writes the time
# of each of its writes to that file (strace -ttt). With RECORD_PASSIVELY
# set, the recorder does not keep the sink awake (pw-record's link is
# passive; under PulseAudio the passive_pulse_recorder tool, named by
# PASSIVE_PULSE_RECORDER, records): the sink suspends when the program
# leaves it, and nothing is recorded until the program wakes it.
RECORDER_TRACE=${RECORDER_TRACE:-}
RECORD_PASSIVELY=${RECORD_PASSIVELY:-}
RECORDER_TRACER=""
start_recording() {
  local recorder passive=""
  : >"$RECORDING"
  case $SOUND_SERVER in
    pulseaudio)
      if [ -n "$RECORD_PASSIVELY" ]; then
        [ -n "${PASSIVE_PULSE_RECORDER:-}" ] && [ -x "$PASSIVE_PULSE_RECORDER" ] ||
          fail "PASSIVE_PULSE_RECORDER does not name the tool"
        recorder=("$PASSIVE_PULSE_RECORDER" "$NULL_SINK.monitor" "$SAMPLE_RATE_HZ")
      else
        recorder=(parec --device="$NULL_SINK.monitor" --format=s16le --rate="$SAMPLE_RATE_HZ"
          --channels=1 --raw --latency-msec=10)
      fi
      ;;
    pipewire)
      [ -z "$RECORD_PASSIVELY" ] || passive=", node.passive = true"
      # Its own latency left at the default, far above the program's: the
      # graph runs at the quantum the program asks for, as without it.
      # PW_RECORDER_LATENCY (pw-record's --latency) asks another; pw-record
      # hands over blocks of 2048 frames whatever it asks.
      recorder=(pw-record --target "$NULL_SINK" -P "{ stream.capture.sink = true$passive }"
        --rate "$SAMPLE_RATE_HZ" --channels 1 --format s16 ${PW_RECORDER_LATENCY:+--latency "$PW_RECORDER_LATENCY"} -)
      ;;
    *) fail "no sound server started" ;;
  esac
  if [ -n "$RECORDER_TRACE" ]; then
    strace -ttt -e trace=write -o "$RECORDER_TRACE" "${recorder[@]}" \
      >"$RECORDING" 2>"$E2E_TMP/recorder.log" &
    RECORDER_TRACER=$!
    local tries=100
    until RECORDER_PID=$(pgrep -P "$RECORDER_TRACER"); do
      [ $((tries -= 1)) -gt 0 ] || fail "the traced recorder did not start"
      sleep "$POLL_SECONDS"
    done
  else
    "${recorder[@]}" >"$RECORDING" 2>"$E2E_TMP/recorder.log" &
    RECORDER_PID=$!
  fi
  local deadline
  deadline=$(deadline_after 30)
  if [ -n "$RECORD_PASSIVELY" ]; then
    # A suspended sink delivers nothing: recording once the recorder's
    # stream is there.
    until recorder_attached; do
      kill -0 "$RECORDER_PID" 2>/dev/null || fail "the recorder ended: $(cat "$E2E_TMP/recorder.log")"
      before "$deadline" || fail "the recorder never attached: $(cat "$E2E_TMP/recorder.log")"
      sleep "$POLL_SECONDS"
    done
    log "recording the monitor of $NULL_SINK passively, pid $RECORDER_PID"
    return 0
  fi
  # Recording once the monitor delivers samples (silence, before the
  # program plays).
  while [ "$(recorded_samples)" -lt "$SAMPLE_RATE_HZ" ]; do
    kill -0 "$RECORDER_PID" 2>/dev/null || fail "the recorder ended: $(cat "$E2E_TMP/recorder.log")"
    before "$deadline" || fail "the recorder recorded nothing: $(cat "$E2E_TMP/recorder.log")"
    sleep "$POLL_SECONDS"
  done
  log "recording the monitor of $NULL_SINK, pid $RECORDER_PID"
}

# recorder_attached: the recorder's stream is on the server.
recorder_attached() {
  case $SOUND_SERVER in
    pulseaudio) [ -n "$(pactl list short source-outputs 2>/dev/null)" ] ;;
    pipewire) pw-cli ls Node 2>/dev/null | grep -q '"pw-record"' ;;
  esac
}

# sink_state: the null sink's state as the server says it (PulseAudio:
# RUNNING, IDLE, SUSPENDED; PipeWire: running, idle, suspended, ...).
sink_state() {
  case $SOUND_SERVER in
    pulseaudio) pactl list short sinks | awk -v s="$NULL_SINK" '$2 == s { print $NF }' ;;
    pipewire)
      pw-cli info "$NULL_SINK" 2>/dev/null | awk -F'"' '/^\*?[ \t]*state:/ { print $2; exit }'
      ;;
  esac
}

stop_recording() {
  if [ -n "$RECORDER_PID" ]; then
    end_process "$RECORDER_PID"
    RECORDER_PID=""
  fi
  if [ -n "$RECORDER_TRACER" ]; then
    end_process "$RECORDER_TRACER"
    RECORDER_TRACER=""
  fi
}

# --- The program through the server ------------------------------------------

# expect_stream_api API: the program's playing stream in PipeWire's graph
# came through API: "pipewire-pulse" for PipeWire's PulseAudio layer,
# "native" for a client of PipeWire itself (SDL's pipewire driver).
expect_stream_api() {
  local expected=$1 found
  found=$(pw-dump | python3 -c '
import json, sys
pid = sys.argv[1]
objects = json.load(sys.stdin)
clients = {o["id"]: o["info"]["props"] for o in objects
           if o["type"].endswith(":Client") and o.get("info")}
for o in objects:
    props = (o.get("info") or {}).get("props", {})
    if o["type"].endswith(":Node") and props.get("media.class") == "Stream/Output/Audio":
        client = clients.get(props.get("client.id"), {})
        if str(client.get("application.process.id")) == pid:
            print(client.get("client.api", "native"))
' "$APP_PID") || fail "pw-dump could not be read"
  [ -n "$found" ] || fail "no stream of the program (pid $APP_PID) is in PipeWire's graph"
  [ "$found" = "$expected" ] || fail "the program's stream came through \"$found\", expected \"$expected\""
  log "the program's stream came through $found"
}

readonly SERVER_TUNE=("o2C " "o2E " "o2G " "o3C ")
readonly SERVER_TUNE_HZ=(262 330 392 523)

# play_through_server DRIVER: the program under a private Xvfb with SDL's
# sound DRIVER, the sink's monitor recorded. Four keys are clicked, then the
# song they made is started and played twice through and stopped. The
# recording must hold the four previews (64 ticks and at least their gap of
# 9), then the song's eighth notes (130 ticks, gaps of 18 exactly), in order,
# at their pitches; QUIT ends the program with status 0 and stderr empty.
play_through_server() {
  local driver=$1 caption preview="" loop="" index
  for index in "${!SERVER_TUNE[@]}"; do
    preview+=" ${SERVER_TUNE_HZ[index]}:64:9+"
    loop+=" ${SERVER_TUNE_HZ[index]}:130:18"
  done
  start_recording
  [ -n "$XVFB_PID" ] || start_xvfb 640x480x24
  expected_screens snap:start
  start_zivolo SDL_AUDIODRIVER="$driver"
  wait_for_window
  # Clicks before the start screen is complete belong to start-up.
  wait_for_screen_of start
  for caption in "${SERVER_TUNE[@]}"; do
    click_control "$caption"
  done
  wait_for_tones ${#SERVER_TUNE[@]}
  click_control "START SONG"
  [ -z "${EXPECT_STREAM_API:-}" ] || expect_stream_api "$EXPECT_STREAM_API"
  wait_for_tones $((3 * ${#SERVER_TUNE[@]}))
  click_control "STOP"
  wait_for_silence
  # shellcheck disable=SC2086 # the items are words
  expect_tones 0 $preview cycle $loop
  control_point QUIT
  click "$POINT_X" "$POINT_Y"
  wait_for_exit
  [ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
  [ ! -s "$E2E_TMP/zivolo.err" ] || fail "stderr is not empty: $(zivolo_stderr)"
  stop_recording
}

# --- The first click after a pause --------------------------------------------

readonly PAUSE_LINE="zivolo: the audio device does not answer; playing silently until it does"

# click_with_first_move CAPTION: the pointer, still until now, moves onto the
# key and presses it at once, as a tap on a touchpad does; waits until the
# program has run the key's command.
click_with_first_move() {
  control_screen_point "$1"
  "$AWAIT_POINTER_CYCLE" $((30 * E2E_TIME_SCALE)) \
    xdotool mousemove "$SCREEN_X" "$SCREEN_Y" click 1 ||
    fail "\"$1\" at ($POINT_X, $POINT_Y): its command never finished"
  log "clicked \"$1\" with the pointer's first move"
}

# play_after_pauses DRIVER PAUSE...: the program under a private Xvfb with
# SDL's sound DRIVER, the sink recorded passively (RECORD_PASSIVELY): after
# each PAUSE (seconds, the pointer still and nothing sounding, so the device
# sleeps and the sink suspends) a key is clicked with the pointer's first
# move. Every preview must be heard at its pitch and 64 ticks long, and
# nothing said on stderr (no "does not answer": a sink that wakes is no
# stalled device); QUIT ends the program with status 0.
play_after_pauses() {
  local driver=$1 pause expected="" index=0 state
  shift
  RECORD_PASSIVELY=1 start_recording
  [ -n "$XVFB_PID" ] || start_xvfb 640x480x24
  expected_screens snap:start
  start_zivolo SDL_AUDIODRIVER="$driver"
  wait_for_window
  wait_for_screen_of start
  for pause in "$@"; do
    sleep "$pause"
    state=$(sink_state)
    log "after $pause s still: the sink is $state"
    # Long enough for the device to sleep and the sink to suspend: the
    # case is not tried unless the sink did.
    [ "$pause" -lt 60 ] || [ "${state,,}" = suspended ] ||
      fail "the sink did not suspend in $pause s: it is \"$state\""
    click_with_first_move "${SERVER_TUNE[index]}"
    expected+=" ${SERVER_TUNE_HZ[index]}:64:9+"
    index=$((index + 1))
    wait_for_tones "$index" 10
  done
  ! grep -qxF "$PAUSE_LINE" "$E2E_TMP/zivolo.err" ||
    fail "a sink waking up was taken for a device that does not answer: $(zivolo_stderr)"
  # The last preview's silence after it, recorded before the program left.
  sleep 0.5
  analyse_recording
  # shellcheck disable=SC2086 # the items are words
  expect_tones 0 $expected
  control_point QUIT
  click "$POINT_X" "$POINT_Y"
  wait_for_exit
  [ "$EXIT_STATUS" = 0 ] || fail "QUIT: exit status $EXIT_STATUS; stderr: $(zivolo_stderr)"
  [ ! -s "$E2E_TMP/zivolo.err" ] || fail "stderr is not empty: $(zivolo_stderr)"
  stop_recording
}
