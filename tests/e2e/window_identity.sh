#!/usr/bin/env bash
# The window as docks, task switchers and window lists read it on X11: its
# class is the menu entry's name, io.github.zivolo.Zivolo (which the entry
# gives as StartupWMClass, so the two are matched), and it carries its own
# icon in _NET_WM_ICON: 64 x 64, the very pixels of the installed 64 x 64
# icon that icon_png draws. (The Wayland app_id is checked in wayland.sh.) On
# this X server without a GPU it draws with no OpenGL driver loaded.
source "$(dirname "$0")/lib.sh"
require_tools
command -v xprop >/dev/null || fail "xprop is not installed"
[ -n "${ICON_PNG:-}" ] && [ -x "$ICON_PNG" ] || fail "ICON_PNG does not name the icon tool"
readonly APP_ID=io.github.zivolo.Zivolo
readonly DESKTOP_ENTRY=$(dirname "$0")/../../data/$APP_ID.desktop.in

grep -qx "StartupWMClass=$APP_ID" "$DESKTOP_ENTRY" ||
  fail "the menu entry does not name the window class $APP_ID"

start_xvfb 1280x960x24
start_zivolo
wait_for_window

class=$(xprop -id "$WINDOW_ID" WM_CLASS)
[ "$class" = "WM_CLASS(STRING) = \"$APP_ID\", \"$APP_ID\"" ] || fail "the window's class: $class"
log "$class"

# The icon as the window carries it: width, height, then one ARGB word per
# pixel, row by row.
xprop -id "$WINDOW_ID" -notype 32c _NET_WM_ICON >"$E2E_TMP/icon.xprop"
grep -q '^_NET_WM_ICON = ' "$E2E_TMP/icon.xprop" || fail "no _NET_WM_ICON: $(cat "$E2E_TMP/icon.xprop")"
sed 's/^_NET_WM_ICON = //' "$E2E_TMP/icon.xprop" | tr -d ' ' | tr ',' '\n' >"$E2E_TMP/icon.words"
read -r width < <(sed -n 1p "$E2E_TMP/icon.words")
read -r height < <(sed -n 2p "$E2E_TMP/icon.words")
log "_NET_WM_ICON: $width x $height, $(($(wc -l <"$E2E_TMP/icon.words") - 2)) pixels"
[ "$width" = 64 ] && [ "$height" = 64 ] || fail "the window's icon is $width x $height, not 64 x 64"

# The same, made from the installed icon's PNG.
"$ICON_PNG" "$E2E_TMP/icon.png" 64
{
  echo 64
  echo 64
  convert "$E2E_TMP/icon.png" -depth 8 rgb:- | od -An -v -tu1 |
    awk '{ for (i = 1; i <= NF; ++i) { c[n++ % 3] = $i; if (n % 3 == 0) printf "%.0f\n", 4278190080 + c[0] * 65536 + c[1] * 256 + c[2] } }'
} >"$E2E_TMP/png.words"
[ "$(wc -l <"$E2E_TMP/png.words")" = $((2 + 64 * 64)) ] || fail "the icon's PNG did not read as 64 x 64"
cmp -s "$E2E_TMP/icon.words" "$E2E_TMP/png.words" ||
  fail "the window's icon differs from the installed icon in $(diff "$E2E_TMP/icon.words" "$E2E_TMP/png.words" | grep -c '^<') pixels"
log "the window's icon is the installed 64 x 64 icon, pixel for pixel"

# Xvfb offers no GPU rendering: the picture is drawn by SDL's software
# renderer, with no OpenGL driver loaded at all (Mesa's software OpenGL would
# cost some 80 MB more).
gl=$(grep -oE '/[^ ]*(libGLX?[._]|_dri\.so|libEGL)[^ ]*' "/proc/$APP_PID/maps" | sort -u || true)
[ -z "$gl" ] || fail "on a server without a GPU the program loaded OpenGL: $gl"
log "no OpenGL loaded on a server without a GPU"

kill -TERM "$APP_PID"
wait_for_exit
[ "$EXIT_STATUS" = 0 ] || fail "SIGTERM: exit status $EXIT_STATUS"
log "PASS"
