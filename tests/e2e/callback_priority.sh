#!/usr/bin/env bash
# The thread that calls back for the sound device's buffers runs real-time
# (first-in first-out, priority 4) where the system grants it, so a busy
# machine does not delay it past the sound server's deadline; where it is
# refused, the thread's scheduling stays as it was (here: the nice value the
# program was started with). Each case starts the program, clicks a key and,
# once its note is heard, reads the scheduling of the thread of SDL's disk
# driver that calls back (SDLAudioP*) from /proc.
source "$(dirname "$0")/lib.sh"
require_tools
command -v setpriv >/dev/null || fail "setpriv is not installed"
# Granting needs CAP_SYS_NICE (or an RLIMIT_RTPRIO, which only a process
# holding CAP_SYS_RESOURCE could raise here): without it the first case
# cannot be tried.
chrt -f 1 true 2>/dev/null || fail "this test needs CAP_SYS_NICE (run it as root)"

# callback_thread_sched: "POLICY PRIORITY NICE" of the callback's thread
# (policy as the kernel numbers it: 0 ordinary, 1 first-in first-out, 2
# round-robin), from fields 41, 40 and 19 of its stat; empty while there is
# no such thread.
callback_thread_sched() {
  local task stat fields
  for task in /proc/"$APP_PID"/task/*; do
    case $(cat "$task/comm" 2>/dev/null) in
      SDLAudioP*) ;;
      *) continue ;;
    esac
    stat=$(cat "$task/stat" 2>/dev/null) || continue
    stat=${stat##*) }
    read -r -a fields <<<"$stat"
    echo "${fields[38]} ${fields[37]} ${fields[16]}"
    return 0
  done
}

# check_case NAME EXPECTED WRAPPER...: the program started through WRAPPER
# (a command that runs the program, or nothing); its callback thread must
# show EXPECTED ("POLICY PRIORITY NICE") within 2 s of its note.
check_case() {
  local name=$1 expected=$2 got="" now deadline
  shift 2
  start_zivolo "$@"
  wait_for_window
  wait_for_screen_of start
  click_control "o2C "
  wait_for_tones 1
  deadline=$(deadline_after 2)
  while before "$deadline"; do
    now=$(callback_thread_sched)
    # The device closes a few seconds after the note: its last state counts.
    [ -z "$now" ] || got=$now
    [ "$got" = "$expected" ] && break
    sleep "$POLL_SECONDS"
  done
  [ "$got" = "$expected" ] ||
    fail "$name: the callback's thread has policy, priority, nice \"$got\", expected \"$expected\""
  log "$name: $got"
  kill -TERM "$APP_PID"
  wait_for_exit
  [ "$EXIT_STATUS" = 0 ] || fail "$name: zivolo ended with status $EXIT_STATUS: $(zivolo_stderr)"
}

start_xvfb 640x480x24
expected_screens snap:start
# name | expected policy, priority, nice | how the program is started
check_case "granted" "1 4 -20"
check_case "refused" "0 0 5" nice -n 5 setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice
log "PASS"
